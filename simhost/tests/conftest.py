import pytest


def pytest_configure(config):
    # The simhost/desktop fixtures come from the plugin, registered once
    # however pytest was started.
    if not config.pluginmanager.has_plugin("simhost.pytest_plugin"):
        config.pluginmanager.import_plugin("simhost.pytest_plugin")


@pytest.fixture
def autoit(desktop):
    from ._plugins import load
    return load("autoit")
