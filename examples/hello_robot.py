"""A short robot script: open two windows, then look at and act on them with zede.

Run it on the simulated host:  python3 -m simhost run examples/hello_robot.py
"""
from simhost.desktop import Desktop

import zede

desktop = Desktop.attach()
notepad = desktop.start_process("notepad.exe")
calc = desktop.start_process("calc.exe")
desktop.open_window("Untitled - Notepad", process=notepad)
desktop.open_window("Calculator", process=calc, active=True)

print("visible titles:   ", zede.do_win_list())
print("all windows:      ", zede.get_all_window())
print("in front:         ", zede.get_fore_window())
print("activate Notepad: ", zede.do_win_activate("Notepad"))
print("Notepad in front: ", zede.do_win_istop("Untitled - Notepad"))
print("maximise Notepad: ", zede.do_win_maximize("Notepad"))
print("close calc.exe:   ", zede.do_process_close(pcocess="calc.exe"))
print("all windows now:  ", zede.get_all_window())
