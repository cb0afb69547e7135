import pytest

from tests.fakes import Journal, RecordingLogger, VirtualClock

pytest_plugins = ["simhost.pytest_plugin"]


@pytest.fixture(scope="session")
def zede(simhost):
    """The module, loaded on the simulated host."""
    import zede as module

    return module


@pytest.fixture
def journal():
    return Journal()


@pytest.fixture
def clock(zede, journal, monkeypatch):
    clock = VirtualClock(journal)
    monkeypatch.setattr(zede, "time", clock)
    return clock


@pytest.fixture
def logger(zede, journal, monkeypatch):
    logger = RecordingLogger(journal)
    monkeypatch.setattr(zede, "__logger", logger)
    return logger
