"""pytest fixtures for tests that run on the simulated host.

    simhost   (session)  the Host: .desktop, .robot, .bin; cwd is .bin
    desktop   (function) the desktop, emptied before and after the test
                         (the account stays, unlocked)
"""
import os

import pytest

from .host import simulated_host


@pytest.fixture(scope="session")
def simhost():
    with simulated_host() as host:
        yield host


@pytest.fixture
def desktop(simhost):
    os.chdir(simhost.bin)
    simhost.desktop.reset()
    yield simhost.desktop
    simhost.desktop.reset()
