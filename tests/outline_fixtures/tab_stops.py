# Indentation by tabs, and tabs after spaces: a tab moves to the next multiple of eight
# columns, so seven spaces and a tab stand level with eight spaces.
class Tabbed:
	"""Indented by tabs."""
	def run(self):
		count = 1
		return count


class Stops:
        def eight_spaces(self):
                first = 1
       	def seven_spaces_and_a_tab(self):
       	        second = 2
                third = 3
