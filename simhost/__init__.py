"""The simulated Windows host the robot is built and tested on.

    python -m simhost build              build the robot tree
    python -m simhost run SCRIPT [args]  run a robot script on a fresh desktop
"""
