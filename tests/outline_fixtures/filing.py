def first():
    early = 1
    def nested():
        deeper = 2

class Outer:
    """Outer doc.

        Indented.
    """
    attr = 0
    class Inner:
        inner_attr = 1
    def after_inner(self):
        x·y = 1
        é = 2
        f(é=0)
        return x·y

    async def co(self):
        awaited = 3

    @property
    def prop(self):
        def helper():
            h = 1
        later = 4
        later = 5

def module_function():
    z = 0

x = y = 1
