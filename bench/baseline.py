"""The module's 22 functions written out in plain Python, to compare against.

Each function makes the same outside calls in the same order as the module,
and finds every module-level name (`dll`, `time`, `__logger`, `win32gui`,
...) in this module's namespace at the moment of use, so the benchmark binds
the same stand-ins here as on `zede`. Where the module deliberately does more
than the plain algorithm (the request time limit and percent-encoding of the
remote unlock, the checks on the plugin's text pointers and on the DPI value,
the foreground report when no window qualifies), this file does the same.

The guards that catch an exception only to raise it again unchanged are left
out: they never change an outcome, and they would only slow this side down.
"""
import math
from urllib.parse import quote

from vulo.iconstant import *  # noqa: F401,F403  WAIT_FOR and TRY_INTERVAL, as the module has them
from vulo.ierror import *  # noqa: F401,F403  WinNotFoundError


def do_win_activate(win_title="", win_text="", waitfor=WAIT_FOR):  # noqa: F405
    __logger.debug("do_win_activate :[" + win_title + "]")
    starttime = time.time()
    dll.AU3_Opt("WinTitleMatchMode", 2)
    while True:
        rst = dll.AU3_WinActivate(win_title, win_text)
        if rst == 1:
            return True
        runtime = time.time() - starttime
        if runtime >= waitfor:
            __logger.debug("do_win_activate error:[" + win_title + "]")
            raise WinNotFoundError("do_win_activate error:[" + win_title + "]")
        time.sleep(TRY_INTERVAL)


def do_win_is_active(win_title="", win_text="", waitfor=WAIT_FOR):  # noqa: F405
    __logger.debug("do_win_is_active:[" + win_title + "]")
    starttime = time.time()
    dll.AU3_Opt("WinTitleMatchMode", 2)
    while True:
        rst = dll.AU3_WinActive(win_title, win_text)
        if rst == 1:
            return True
        runtime = time.time() - starttime
        if runtime >= waitfor:
            __logger.debug("do win is not active :[" + win_title + "]")
            return False
        time.sleep(TRY_INTERVAL)


def do_win_maximize(win_title="", win_text=None, waitfor=WAIT_FOR):  # noqa: F405
    __logger.debug("do_win_maximize:[" + win_title + "]")
    starttime = time.time()
    dll.AU3_Opt("WinTitleMatchMode", 2)
    while True:
        rst = dll.AU3_WinSetState(win_title, "", 3)
        if rst == 1:
            return True
        runtime = time.time() - starttime
        if runtime >= waitfor:
            __logger.debug("window maximize error:[" + win_title + "]")
            raise WinNotFoundError("window maximize error:[" + win_title + "]")
        time.sleep(TRY_INTERVAL)


def do_win_minimize(win_title="", win_text=None, waitfor=WAIT_FOR):  # noqa: F405
    __logger.debug("do_win_minimize:[" + win_title + "]")
    starttime = time.time()
    dll.AU3_Opt("WinTitleMatchMode", 2)
    while True:
        rst = dll.AU3_WinSetState(win_title, "", 6)
        if rst == 1:
            return True
        runtime = time.time() - starttime
        if runtime >= waitfor:
            __logger.debug("do_win_minimize error:[" + win_title + "]")
            raise WinNotFoundError("do_win_minimize error:[" + win_title + "]")
        time.sleep(TRY_INTERVAL)


def do_win_close(win_title="", win_text=None, waitfor=WAIT_FOR):  # noqa: F405
    __logger.debug("do_win_close:[" + win_title + "]")
    starttime = time.time()
    dll.AU3_Opt("WinTitleMatchMode", 2)
    if win_title != "":
        while True:
            rst = dll.AU3_WinClose(win_title, "")
            if rst == 1:
                return True
            runtime = time.time() - starttime
            if runtime >= waitfor:
                __logger.debug("do_win_close error:[" + win_title + "]")
                raise WinNotFoundError("do_win_close error:[" + win_title + "]")
            time.sleep(TRY_INTERVAL)
    else:
        __logger.debug("win_title is null")


def do_win_kill(win_title="", win_text=None, waitfor=WAIT_FOR):  # noqa: F405
    __logger.debug("ready to excute:[" + win_title + "]")
    starttime = time.time()
    dll.AU3_Opt("WinTitleMatchMode", 2)
    if win_title != "":
        while True:
            rst = dll.AU3_WinKill(win_title, "")
            if rst == 1:
                return True
            runtime = time.time() - starttime
            if runtime >= waitfor:
                __logger.debug("do_win_kill error:[" + win_title + "]")
                raise WinNotFoundError("do_win_kill error:[" + win_title + "]")
            time.sleep(TRY_INTERVAL)
    else:
        __logger.debug("win_title is null")


def pack_au3_data():
    pre_msg = ("#include <MsgBoxConstants.au3>\n"
               "Local $str = ''\n"
               "Local $aList = WinList()\n"
               "For $i = 1 To $aList[0][0]\n"
               "  If $aList[$i][0] <> '' And BitAND(WinGetState($aList[$i][1]), 2) Then\n"
               "      $str = $str &','& $aList[$i][0]\n"
               "  EndIf\n"
               "Next\n"
               "ConsoleWrite($str)")
    return pre_msg


def do_win_list():
    __logger.debug("win_title_list")
    msg = pack_au3_data()
    tmp_au3_file_path = nit.gen_au3_file(msg)
    status, error_string, stdout_string = nit.run_autoit(tmp_au3_file_path)
    nit.cleanup(tmp_au3_file_path)
    return str(get_win_list_string(stdout_string))


def get_win_list_string(msg_string):
    return " ".join(msg_string.decode("utf-8").splitlines()).strip()


def do_process_close(pcocess=None):
    """
    关闭进程
    """
    __logger.debug("Ready to close the application")
    while True:
        p_exist = dll.AU3_ProcessExists(pcocess)
        if p_exist == 0:
            break
        rst = dll.AU3_ProcessClose(pcocess)
        if rst != 1:
            break


def lock_screen():
    user_dll = windll.LoadLibrary("user32.dll")
    user_dll.LockWorkStation()
    return True


def get_reg_dpi():
    dpi = 1
    try:
        platform_name = platform.platform()
        __logger.debug("platform:" + str(platform_name))
        if "Windows-7" in platform_name:
            return dpi
        key = winreg.OpenKey(winreg.HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics")
        i = 0
        while True:
            name, value, type = winreg.EnumValue(key, i)
            if "AppliedDPI" in repr(name):
                # Only a DPI we can divide by: anything else would fail every later move.
                if isinstance(value, bool) or not isinstance(value, (int, float)):
                    return 1
                if not (math.isfinite(value) and value > 0):
                    return 1
                dpi = value / 96
                break
            i += 1
    except Exception as e:
        print(e)
    return dpi


def unlock_screen(uname="", upass="", try_times=3, esc_wait_time=2000, next_wait_time=2000):
    ldll = windll.LoadLibrary("../Plugin/Com.Vantoro.Driver.WinIO/SessionKeyer.dll")
    upass = encrypt.decrypt(upass)
    result = ldll.do_autologin(uname, upass, try_times, esc_wait_time, next_wait_time)
    return result


def _without_secrets(error, secrets):
    message = str(error)
    for secret in secrets:
        if isinstance(secret, str) and secret:
            message = message.replace(secret, "******")
    try:
        fresh = type(error)(message)
    except Exception:
        fresh = Exception.__new__(type(error), message)
    fresh.__cause__ = None
    fresh.__context__ = None
    return fresh


def unlock_screen_remote(uname="", domain="", upass="", addr="", port=3389, try_interval=2,
                         waitfor=60):
    screen_dll = windll.LoadLibrary("../Plugin/Com.Vantoro.Func.DeskGuard/DeskGuardProbe.dll")

    pointer_type = c_void_p
    get_name = screen_dll.GetCurrentUsername
    get_name.restype = pointer_type
    char_name = get_name()
    if not char_name:
        raise ValueError("GetCurrentUsername returned a NULL pointer")
    uname = string_at(char_name, -1).decode("utf-8")
    free_pointer = screen_dll.FreePointer
    free_pointer.argtypes = (pointer_type,)
    free_pointer(char_name)

    pointer_type = c_void_p
    get_domain = screen_dll.GetCurrentDomain
    get_domain.restype = pointer_type
    char_domain = get_domain()
    if not char_domain:
        raise ValueError("GetCurrentDomain returned a NULL pointer")
    domain = string_at(char_domain, -1).decode("utf-8")
    free_pointer = screen_dll.FreePointer
    free_pointer.argtypes = (pointer_type,)
    free_pointer(char_domain)

    rpasever = RpaServer()
    agentUUID = rpasever.AgentUUID
    mainServer = rpasever.MainServer
    webServicePort = rpasever.ServicePort

    starttime = time.time()
    has_send_http_flag = False
    while True:
        screen_status = is_screen_locked()
        if screen_status == 0:
            __logger.debug("The screen is now unlocked")
            return True
        if not has_send_http_flag:
            password = encrypt.decrypt(upass)
            data = {
                "msg_type": "rpa",
                "a": "conn_desk",
                "agent_no": agentUUID,
                "user_name": uname,
                "user_pass": password,
                "addr": addr,
                "port": str(port),
                "scale": "100",
                "resolution": "widthXheight",
                "timeout": "60",
                "user_domain": domain,
            }
            query = quote(str(data), safe="")
            secrets = (password, quote(str(password), safe=""))
            whole_request_url = "http://%s:%s/wservice.action?jsonStr=%s" % (
                str(mainServer), str(webServicePort), query)
            limit = waitfor if waitfor >= 1 else 1
            try:
                res = requests.get(whole_request_url, timeout=limit)
            except Exception as error:
                raise _without_secrets(error, secrets) from None
            status = json.loads(str(res.text))["status"]
            if status == "0":
                has_send_http_flag = True
                __logger.debug("Has sent a screen request")
            elif time.time() - starttime >= waitfor:
                __logger.debug("Operation timeout")
                raise Exception()
        elif time.time() - starttime >= waitfor:
            __logger.debug("Operation timeout")
            raise Exception()
        time.sleep(try_interval)


def is_screen_locked():
    """
    调用dll 判断是否为锁屏状态
    :return:   0  (int) 未锁屏状态
               1  (int) 锁屏状态
    """
    screen_dll = windll.LoadLibrary("../Plugin/Com.Vantoro.Func.DeskGuard/DeskGuardProbe.dll")
    result = screen_dll.IsScreenLock()
    return result


def oper_lock(tip_show=1, timeout=0):
    oper_lock_dll = windll.LoadLibrary("../Plugin/Com.Vantoro.InputFreeze/InputFreeze.dll")
    oper_lock_dll.Lock(tip_show, timeout)


def send_subtitle_json(text=None, clear="0", font="宋体", fontsize=30, fontcolor="000000", position=0,
                       rpa_type=0):
    param = {
        "captext": str(text),
        "dtime": datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S"),
        "isclear": clear,
        "font": font,
        "fontsize": fontsize,
        "fontcolor": fontcolor,
        "position": position,
        "type": rpa_type,
    }
    rpa_param = json.dumps(param, ensure_ascii=False)
    panel_dll.sendSubtitleJson(rpa_param)


def do_win_show(win_title="", win_text=None, waitfor=WAIT_FOR):  # noqa: F405
    """ :param win_title: 窗口标题 """
    __logger.debug("do_win_show:[" + win_title + "]")
    dll.AU3_Opt("WinTitleMatchMode", 2)
    starttime = time.time()
    while True:
        rst = dll.AU3_WinSetState(win_title, "", 4)
        if rst == 1:
            return True
        runtime = time.time() - starttime
        if runtime >= waitfor:
            __logger.debug("do_win_show error:[" + win_title + "]")
            raise WinNotFoundError("do_win_show error:[" + win_title + "]")
        time.sleep(TRY_INTERVAL)


def do_win_istop(win_title="", win_text=None):
    """:param win_title: 窗口标题 """
    __logger.debug("do_win_istop:[" + win_title + "]")
    result = get_fore_window()
    if win_title == result[0]:
        return True
    return False


def do_win_move(win_title="", win_text=None, pos_x=None, pos_y=None, waitfor=5):
    """ :param win_title: 窗口标题 """
    __logger.debug("do_win_move:[" + win_title + "]")
    if win_title and win_title.strip() != "":
        if not do_win_is_active(win_title):
            do_win_activate(win_title=win_title, waitfor=waitfor)
    rec = dll.AU3_WinGetState(win_title, "")
    if rec == 23 or rec == 39:
        return False
    dpi = get_reg_dpi()
    starttime = time.time()
    while True:
        x = int(pos_x / dpi)
        y = int(pos_y / dpi)
        rst = dll.AU3_WinMove(win_title, "", x, y, -1, -1)
        if rst == 1:
            return True
        runtime = time.time() - starttime
        if runtime >= waitfor:
            __logger.debug("do_win_move error:[" + win_title + "]")
            raise WinNotFoundError("do_win_move error:[" + win_title + "]")
        time.sleep(TRY_INTERVAL)


def get_fore_window():
    __logger.debug("ready to execute[get_fore_window]")
    try:
        hwnd = user32_dll.GetTopWindow(None)
        result = []
        examined = False
        while hwnd:
            ext_style = win32gui.GetWindowLong(hwnd, win32con.GWL_EXSTYLE)
            win_style = win32gui.GetWindowLong(hwnd, win32con.GWL_STYLE)
            if (win32gui.IsWindow(hwnd) and win32gui.IsWindowEnabled(hwnd)
                    and win32gui.IsWindowVisible(hwnd) and not win_style & win32con.WS_MINIMIZE
                    and ext_style & win32con.WS_EX_TOPMOST):
                thread_id, process_id = win32process.GetWindowThreadProcessId(hwnd)
                proc = psutil.Process(pid=process_id)
                proc_name = proc.name()
                examined = True
                if proc_name != "explorer.exe":
                    break
            hwnd = user32_dll.GetWindow(hwnd, win32con.GW_HWNDNEXT)
        # No candidate at all is an ordinary desktop: the foreground window, as
        # when every candidate belonged to the shell.
        if not examined or proc_name == "explorer.exe":
            hwnd = win32gui.GetForegroundWindow()
            title = win32gui.GetWindowText(hwnd)
            thread_id, process_id = win32process.GetWindowThreadProcessId(hwnd)
            proc = psutil.Process(pid=process_id)
            proc_name = proc.name()
            result = [title, proc_name, process_id]
        else:
            title = win32gui.GetWindowText(hwnd)
            result = [title, proc_name, process_id]
        return result
    finally:
        __logger.echo_msg("end execute[get_fore_window]")


def get_all_window():
    __logger.debug("ready to execute[get_all_window]")
    try:
        hwnd_title = {}
        outcome_list = []

        def __get_all_hwnd(hwnd, mouse):
            win_style = win32gui.GetWindowLong(hwnd, win32con.GWL_STYLE)
            if win_style & win32con.WS_VISIBLE and (win_style & win32con.WS_MINIMIZE
                                                    or win_style & win32con.WS_MAXIMIZE
                                                    or win_style & win32con.WS_THICKFRAME):
                hwnd_title[hwnd] = win32gui.GetWindowText(hwnd)

        win32gui.EnumWindows(__get_all_hwnd, 0)
        for hwnd, title in hwnd_title.items():
            if not title:
                continue
            thread_id, process_id = win32process.GetWindowThreadProcessId(hwnd)
            proc = psutil.Process(pid=process_id)
            proc_name = proc.name()
            outcome_list.append([title, proc_name, process_id])
        return outcome_list
    finally:
        __logger.echo_msg("end execute[get_all_window]")
