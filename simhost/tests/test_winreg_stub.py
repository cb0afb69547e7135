"""The winreg stand-in over the desktop's WindowMetrics values."""
import pytest

METRICS = "Control Panel\\Desktop\\WindowMetrics"


@pytest.fixture
def winreg(desktop):
    import winreg
    return winreg


def test_enumerates_the_shared_values(desktop, winreg):
    desktop.set_registry_value("BorderWidth", "-15")
    desktop.set_registry_value("AppliedDPI", 120)
    key = winreg.OpenKey(winreg.HKEY_CURRENT_USER, METRICS)
    assert winreg.EnumValue(key, 0) == ("BorderWidth", "-15", winreg.REG_SZ)
    assert winreg.EnumValue(key, 1) == ("AppliedDPI", 120, winreg.REG_DWORD)
    with pytest.raises(OSError) as err:
        winreg.EnumValue(key, 2)
    assert str(err.value) == "[WinError 259] No more data is available"
    assert err.value.winerror == 259
    desktop.set_registry_value("appliedDPI", 144)           # names ignore case: replaced in place
    assert winreg.EnumValue(key, 1) == ("appliedDPI", 144, winreg.REG_DWORD)
    assert winreg.QueryValueEx(key, "APPLIEDDPI") == (144, winreg.REG_DWORD)


def test_keys(desktop, winreg):
    desktop.set_registry_value("AppliedDPI", 96)
    with winreg.OpenKey(winreg.HKEY_CURRENT_USER, "Control Panel") as parent:
        with winreg.OpenKey(parent, "desktop\\windowmetrics") as key:   # relative, any case
            assert winreg.EnumValue(key, 0)[0] == "AppliedDPI"
        with pytest.raises(OSError):
            winreg.EnumValue(parent, 0)                                  # holds no values
    with pytest.raises(OSError):
        winreg.EnumValue(key, 0)                                         # closed on exit
    for root, path in [(winreg.HKEY_CURRENT_USER, "Control Panel\\Nope"),
                       (winreg.HKEY_LOCAL_MACHINE, METRICS)]:
        with pytest.raises(FileNotFoundError) as err:
            winreg.OpenKey(root, path)
        assert str(err.value) == "[WinError 2] The system cannot find the file specified"
        assert err.value.winerror == 2
    with pytest.raises(FileNotFoundError):
        winreg.QueryValueEx(winreg.OpenKey(winreg.HKEY_CURRENT_USER, METRICS), "Missing")
