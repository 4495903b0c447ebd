class A:
    
    def m(self):
        s = 'ab cd'
        # comment  with VT
        t = 1
    def n(self):
        '''Doc	with tab.

	  more
        '''
        u = 2

class B:
    def o(self):
        v = ' '; w = 3
