"""The pieces of bench/baseline.py: the process tree and its measurements, the desktop and
the pages a run needs, the cases, and the report."""
