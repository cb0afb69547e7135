"""Stand-ins for the Windows-only modules the robot imports.

This folder is put first on sys.path for a run on the simulated host only;
it is a package so that simhost itself can reach the desktop binding.
"""
