"""Small tools shared by the robot's components."""
