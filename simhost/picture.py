"""Pictures of the simulated desktop, drawn with Pillow.

    from simhost.picture import render
    render(desktop, "out/01-windows-open.png", caption="01  Windows open")

The screen is drawn in the desktop's own (logical) coordinates: each visible
window as a framed rectangle with its title bar (the foreground window's in
blue), maximised windows filling the work area, minimised ones as buttons on
the taskbar strip, the subtitle board's newest lines, the input-lock notice
in its corner and the lock screen over everything while the session is
locked.  A caption bar above and a status line below say what the picture
shows.

Fonts: a Latin font and a CJK font found on the machine (fc-list, then the
usual folders); without them Pillow's default font.  A character that no
font of the chain has is drawn as a box.  SIMHOST_PICTURE_FONTS=default
forces the default font.
"""

import datetime
import glob
import os
import subprocess

from PIL import Image, ImageDraw, ImageFont

__all__ = ["render", "Fonts", "SCREEN", "TASKBAR_HEIGHT"]

SCREEN = (1280, 800)
TASKBAR_HEIGHT = 40
CAPTION_HEIGHT = 40
STATUS_HEIGHT = 30
TITLE_BAR = 28

WS_CAPTION = 0x00C00000

WALLPAPER_TOP = (28, 64, 99)
WALLPAPER_BOTTOM = (64, 118, 146)
TASKBAR = (24, 28, 36)
FRAME = (70, 70, 76)
ACTIVE_BAR = (0, 94, 184)
ACTIVE_FRAME = (0, 120, 215)
INACTIVE_BAR = (222, 224, 228)
INACTIVE_TITLE = (90, 90, 96)
BODY = (252, 252, 252)
BODY_TEXT = (40, 40, 44)
MUTED = (120, 120, 128)
CAPTION_BG = (30, 30, 34)
STATUS_BG = (236, 236, 238)

CORNERS = {1: "LEFT_TOP", 2: "RIGHT_TOP", 3: "LEFT_BOTTOM", 4: "RIGHT_BOTTOM"}
POSITIONS = {0: "bottom", 1: "left", 2: "top", 3: "right", 4: "centre"}

_LATIN = ("DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NotoSans-Regular.ttf", "FreeSans.ttf")
_LATIN_BOLD = ("DejaVuSans-Bold.ttf", "LiberationSans-Bold.ttf", "NotoSans-Bold.ttf",
               "FreeSansBold.ttf")
_CJK = ("NotoSansCJK-Regular.ttc", "NotoSansCJKsc-Regular.otf", "wqy-zenhei.ttc",
        "wqy-microhei.ttc", "SourceHanSansSC-Regular.otf", "DroidSansFallbackFull.ttf",
        "uming.ttc", "ukai.ttc")
_FONT_DIRS = ("/usr/share/fonts", "/usr/local/share/fonts", os.path.expanduser("~/.fonts"),
              os.path.expanduser("~/.local/share/fonts"))
_PROBE = "\U0010fffd"  # in no font: shows what a missing glyph looks like


def _fc_list(pattern):
    try:
        done = subprocess.run(["fc-list", pattern, "file"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=10)
    except (OSError, subprocess.SubprocessError):
        return []
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    return sorted(line.strip().rstrip(":") for line in lines if line.strip())


def _by_name(names, listed=None):
    """The first file, among those listed (or in the font folders), whose
    base name is one of names, in the order of names."""
    if listed is None:
        listed = []
        for folder in _FONT_DIRS:
            listed.extend(glob.glob(os.path.join(folder, "**", "*.*"), recursive=True))
    found = dict((os.path.basename(path), path) for path in listed)
    for name in names:
        if name in found and os.path.isfile(found[name]):
            return found[name]
    return None


def find_font_files():
    """(regular, bold, cjk) font paths; None where nothing was found."""
    everything = _fc_list(":")
    regular = _by_name(_LATIN, everything) or _by_name(_LATIN)
    bold = _by_name(_LATIN_BOLD, everything) or _by_name(_LATIN_BOLD)
    chinese = _fc_list(":lang=zh")
    cjk = _by_name(_CJK, chinese) or _by_name(_CJK) or (chinese[0] if chinese else None)
    return regular, bold, cjk


def _default_font(size):
    try:
        return ImageFont.load_default(size)  # a scalable one on newer Pillow
    except TypeError:
        return ImageFont.load_default()


class Fonts(object):
    """Text drawing with a chain of fonts: each character in the first font
    that has it, else a box."""

    def __init__(self, files=None):
        if files is None:
            if os.environ.get("SIMHOST_PICTURE_FONTS") == "default":
                files = (None, None, None)
            else:
                files = find_font_files()
        self.regular, self.bold, self.cjk = files
        self._fonts = {}
        self._glyphs = {}
        self._missing = {}

    def describe(self):
        names = [os.path.basename(p) for p in (self.regular, self.cjk) if p]
        return " + ".join(names) if names else "Pillow's default font"

    def chain(self, size, bold=False):
        key = (size, bold)
        if key not in self._fonts:
            fonts = []
            for path in ((self.bold or self.regular) if bold else self.regular, self.cjk):
                if path:
                    try:
                        fonts.append(ImageFont.truetype(path, size))
                    except OSError:
                        pass
            if not fonts:
                fonts.append(_default_font(size))
            self._fonts[key] = fonts
        return self._fonts[key]

    # glyphs

    @staticmethod
    def _image_of(font, char, size):
        canvas = Image.new("L", (size * 2 + 8, size * 2 + 8), 0)
        try:
            ImageDraw.Draw(canvas).text((4, 4), char, font=font, fill=255)
        except (UnicodeError, ValueError, OSError):
            return None
        return canvas.tobytes()

    def _has(self, font, char, size):
        if char in " \t":
            return True
        key = (id(font), char)
        if key not in self._glyphs:
            drawn = self._image_of(font, char, size)
            if id(font) not in self._missing:
                self._missing[id(font)] = self._image_of(font, _PROBE, size)
            missing = self._missing[id(font)]
            blank = drawn is None or not any(drawn)
            self._glyphs[key] = not blank and drawn != missing
        return self._glyphs[key]

    def _runs(self, text, size, bold):
        """[(font or None for a box, text)] covering text."""
        fonts = self.chain(size, bold)
        runs = []
        for char in text:
            chosen = None
            for font in fonts:
                if self._has(font, char, size):
                    chosen = font
                    break
            if runs and runs[-1][0] is chosen and chosen is not None:
                runs[-1] = (chosen, runs[-1][1] + char)
            else:
                runs.append((chosen, char))
        return runs

    @staticmethod
    def _length(font, text):
        try:
            return font.getlength(text)
        except AttributeError:
            return font.getsize(text)[0]

    def _metrics(self, size, bold=False):
        """(ascent, height) of a line: the primary font's, or for a bitmap
        font, which has one size only, that of its glyphs."""
        primary = self.chain(size, bold)[0]
        if isinstance(primary, ImageFont.FreeTypeFont):
            ascent, descent = primary.getmetrics()
            return ascent, max(size, ascent + descent)
        try:
            height = primary.getbbox("Ag")[3]
        except AttributeError:
            height = primary.getsize("Ag")[1]
        return max(1, height - 2), max(1, height)

    def _box_width(self, size, bold=False):
        return max(5, int(self._metrics(size, bold)[1] * 0.62))

    def width(self, text, size, bold=False):
        total = 0.0
        for font, run in self._runs(text, size, bold):
            if font is None:
                total += self._box_width(size, bold) * len(run)
            else:
                total += self._length(font, run)
        return int(round(total))

    def line_height(self, size):
        return self._metrics(size)[1]

    def draw(self, draw, xy, text, size, fill, bold=False):
        """Draws one line with its top at xy; returns its width."""
        x, y = xy
        ascent, height = self._metrics(size, bold)
        baseline = y + ascent
        start = x
        for font, run in self._runs(text, size, bold):
            if font is None:
                w = self._box_width(size, bold)
                top = baseline - int(height * 0.7)
                for _ in run:
                    draw.rectangle([x + 1, top, x + w - 2, baseline - 1], outline=fill)
                    x += w
                continue
            if isinstance(font, ImageFont.FreeTypeFont):
                draw.text((x, baseline), run, font=font, fill=fill, anchor="ls")
            else:
                draw.text((x, y), run, font=font, fill=fill)
            x += self._length(font, run)
        return int(round(x - start))

    def fit(self, text, size, width, bold=False):
        """text, cut with "..." to fit width."""
        text = " ".join(text.splitlines())
        if self.width(text, size, bold) <= width:
            return text
        while text and self.width(text + "...", size, bold) > width:
            text = text[:-1]
        return text + "..." if text else ""

    def wrap(self, text, size, width, bold=False):
        """Lines of at most width, broken at blanks where there are some."""
        lines = []
        for paragraph in text.splitlines() or [""]:
            line = ""
            for char in paragraph:
                if self.width(line + char, size, bold) <= width or not line:
                    line += char
                    continue
                cut = line.rfind(" ")
                if cut > 0 and char != " ":
                    lines.append(line[:cut])
                    line = line[cut + 1:] + char
                else:
                    lines.append(line.rstrip())
                    line = char.lstrip()
            lines.append(line)
        return lines


# --- what is on the desktop ---------------------------------------------------

class _State(object):
    def __init__(self, desktop):
        self.windows = desktop.windows()  # top of the Z order first
        self.foreground = desktop.foreground
        self.session = desktop.session()
        self.subtitles = desktop.subtitles()
        self.input_lock = desktop.input_lock()
        processes = desktop.processes()
        self.names = dict((p.pid, p.name) for p in processes)
        # one colour per executable name, in the order they were started
        kinds = []
        for p in processes:
            if p.name not in kinds:
                kinds.append(p.name)
        self.kinds = dict((name, i) for i, name in enumerate(kinds))
        self.dpi = None
        for name, value, _ in desktop.registry_values():
            if "AppliedDPI" in name and isinstance(value, int):
                self.dpi = value
                break

    def process(self, pid):
        return self.names.get(pid) or ("pid %d" % pid)

    def accent(self, pid):
        return _accent(self.kinds.get(self.names.get(pid), len(self.kinds)))


_ACCENTS = ((214, 69, 65), (46, 160, 67), (230, 145, 30), (142, 68, 173), (22, 160, 160),
            (200, 60, 140), (120, 144, 40), (80, 110, 220))


def _accent(index):
    return _ACCENTS[index % len(_ACCENTS)]


def _hex_colour(text, default=(0, 0, 0)):
    text = (text or "").strip().lstrip("#")
    if len(text) != 6:
        return default
    try:
        return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))
    except ValueError:
        return default


def _luminance(rgb):
    r, g, b = rgb
    return 0.299 * r + 0.587 * g + 0.114 * b


class _Painter(object):
    def __init__(self, state, fonts, screen):
        self.state = state
        self.fonts = fonts
        self.width, self.height = screen
        self.work_height = self.height - TASKBAR_HEIGHT
        self.image = Image.new("RGB", screen, WALLPAPER_TOP)
        self.draw = ImageDraw.Draw(self.image)

    def text(self, xy, text, size, fill, bold=False, draw=None):
        return self.fonts.draw(draw or self.draw, xy, text, size, fill, bold)

    def overlay(self, paint):
        """paint(draw) on a transparent layer composited over the screen."""
        layer = Image.new("RGBA", self.image.size, (0, 0, 0, 0))
        paint(ImageDraw.Draw(layer))
        self.image = Image.alpha_composite(self.image.convert("RGBA"), layer).convert("RGB")
        self.draw = ImageDraw.Draw(self.image)

    def wallpaper(self):
        top, bottom = WALLPAPER_TOP, WALLPAPER_BOTTOM
        for y in range(self.height):
            t = y / float(max(1, self.height - 1))
            colour = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
            self.draw.line([(0, y), (self.width, y)], fill=colour)

    # windows

    def window(self, w):
        if w.maximized:
            x, y, width, height = 0, 0, self.width, self.work_height
        else:
            x, y = w.x, w.y
            width = min(max(w.width, 60), 4 * self.width)
            height = min(max(w.height, 24), 4 * self.height)
        active = w.handle == self.state.foreground
        process = self.state.process(w.pid)
        pane = Image.new("RGB", (width, height), BODY)
        draw = ImageDraw.Draw(pane)
        if not w.style & WS_CAPTION:
            self._panel(draw, w, process, width, height)
        else:
            self._framed(draw, w, process, width, height, active)
        self.image.paste(pane, (x, y))
        if active and not w.maximized:
            self.draw.rectangle([x - 1, y - 1, x + width, y + height], outline=ACTIVE_FRAME)

    def _panel(self, draw, w, process, width, height):
        """A window without a caption, such as the shell's taskbar."""
        draw.rectangle([0, 0, width - 1, height - 1], fill=TASKBAR, outline=FRAME)
        label = w.title or process
        self.text((10, max(2, (height - 14) // 2 - 2)), self.fonts.fit(label, 12, width - 20), 12,
                  (200, 200, 205), draw=draw)

    def _framed(self, draw, w, process, width, height, active):
        bar = ACTIVE_BAR if active else INACTIVE_BAR
        ink = (255, 255, 255) if active else INACTIVE_TITLE
        draw.rectangle([0, 0, width - 1, height - 1], fill=BODY if w.enabled else (232, 232, 232),
                       outline=FRAME)
        draw.rectangle([1, 1, width - 2, TITLE_BAR], fill=bar)
        # the owner's icon
        draw.rectangle([8, 8, 20, 20], fill=self.state.accent(w.pid), outline=ink)
        # minimise, maximise and close
        right = width - 12
        for glyph in ("close", "max", "min"):
            cx = right - 8
            if glyph == "close":
                draw.line([cx - 5, 9, cx + 5, 19], fill=ink, width=2)
                draw.line([cx - 5, 19, cx + 5, 9], fill=ink, width=2)
            elif glyph == "max":
                draw.rectangle([cx - 5, 9, cx + 5, 19], outline=ink)
            else:
                draw.line([cx - 5, 19, cx + 5, 19], fill=ink, width=2)
            right -= 26
        tag = ""
        if w.topmost:
            tag = "on top"
            tag_width = self.fonts.width(tag, 11) + 12
            tx = right - tag_width
            draw.rectangle([tx, 7, tx + tag_width, 21], fill=(255, 196, 0))
            self.text((tx + 6, 7), tag, 11, (30, 30, 30), draw=draw)
            right = tx - 6
        title = self.fonts.fit(w.title or "(no title)", 14, max(10, right - 30), bold=active)
        self.text((28, 6), title, 14, ink, bold=active, draw=draw)
        # what is inside: owner, state, the window text
        y = TITLE_BAR + 10
        state = []
        if w.maximized:
            state.append("maximised")
        if not w.enabled:
            state.append("disabled")
        if active:
            state.append("foreground")
        about = "%s  \u00b7  pid %d" % (process, w.pid)
        if state:
            about += "  \u00b7  " + ", ".join(state)
        self.text((12, y), self.fonts.fit(about, 12, width - 24), 12, MUTED, draw=draw)
        y += 24
        if not w.maximized:
            where = "at %d,%d  size %d\u00d7%d" % (w.x, w.y, w.width, w.height)
            self.text((12, y), self.fonts.fit(where, 12, width - 24), 12, MUTED, draw=draw)
            y += 24
        for line in self.fonts.wrap(w.text, 14, width - 24) if w.text else []:
            if y + 18 > height - 6:
                break
            self.text((12, y), line, 14, BODY_TEXT, draw=draw)
            y += 20

    # the taskbar strip

    def taskbar(self):
        top = self.work_height
        self.draw.rectangle([0, top, self.width, self.height], fill=TASKBAR)
        self.draw.line([(0, top), (self.width, top)], fill=(60, 66, 80))
        # start button
        for i, (dx, dy) in enumerate(((0, 0), (10, 0), (0, 10), (10, 10))):
            self.draw.rectangle([14 + dx, top + 10 + dy, 22 + dx, top + 18 + dy],
                                fill=(0, 120, 215) if i != 3 else (80, 170, 240))
        x = 48
        minimised = [w for w in reversed(self.state.windows) if w.visible and w.minimized]
        for w in minimised:
            label = self.fonts.fit(w.title or "(no title)", 12, 150)
            width = self.fonts.width(label, 12) + 36
            if x + width > self.width - 90:
                break
            self.draw.rectangle([x, top + 5, x + width, top + TASKBAR_HEIGHT - 6],
                                fill=(52, 58, 72), outline=(90, 98, 118))
            self.draw.rectangle([x + 8, top + 13, x + 18, top + 23],
                                fill=self.state.accent(w.pid))
            self.text((x + 26, top + 11), label, 12, (235, 235, 240))
            self.draw.line([(x + 8, top + TASKBAR_HEIGHT - 8), (x + width - 8, top + TASKBAR_HEIGHT - 8)],
                           fill=(0, 150, 240), width=2)
            x += width + 6
        clock = datetime.datetime.now().strftime("%H:%M")
        self.text((self.width - 12 - self.fonts.width(clock, 13), top + 11), clock, 13,
                  (235, 235, 240))

    # boards

    def subtitles(self):
        shown = self.state.subtitles[-3:]
        if not shown:
            return
        newest = shown[-1]
        lines = []
        for sub in shown:
            size = int(min(96, max(10, sub.fontsize or 30)))
            if sub.type == 1:
                size = min(110, int(size * 1.3))
            colour = _hex_colour(sub.fontcolor)
            for line in self.fonts.wrap(sub.captext, size, self.width - 160, bold=sub.type == 1):
                lines.append((line, size, colour, sub.type == 1))
        lines = lines[-6:]
        heights = [self.fonts.line_height(size) + 6 for _, size, _, _ in lines]
        widths = [self.fonts.width(text, size, bold) for text, size, _, bold in lines]
        box_w = max(widths) + 48
        box_h = sum(heights) + 28
        where = newest.position
        if where == 1:
            x, y = 24, (self.work_height - box_h) // 2
        elif where == 2:
            x, y = (self.width - box_w) // 2, 24
        elif where == 3:
            x, y = self.width - box_w - 24, (self.work_height - box_h) // 2
        elif where == 4:
            x, y = (self.width - box_w) // 2, (self.work_height - box_h) // 2
        else:
            x, y = (self.width - box_w) // 2, self.work_height - box_h - 24
        dark_text = _luminance(_hex_colour(newest.fontcolor)) < 110
        band = (255, 255, 255, 215) if dark_text else (0, 0, 0, 170)
        self.overlay(lambda d: d.rectangle([x, y, x + box_w, y + box_h], fill=band))
        ty = y + 14
        for (text, size, colour, bold), height, width in zip(lines, heights, widths):
            self.text((x + (box_w - width) // 2, ty), text, size, colour, bold=bold)
            ty += height

    def input_notice(self):
        lock = self.state.input_lock
        corner = CORNERS.get(lock.tip_show)
        if not lock.count or corner is None:
            return
        lines = [("Input locked by the robot", 15, True),
                 ("mouse and keyboard are frozen", 12, False),
                 ("notice %s  \u00b7  timeout %d" % (corner, lock.timeout), 12, False)]
        box_w = max(self.fonts.width(t, s, b) for t, s, b in lines) + 64
        box_h = 78
        left = corner.startswith("LEFT")
        x = 16 if left else self.width - box_w - 16
        y = 16 if corner.endswith("TOP") else self.work_height - box_h - 16
        self.draw.rectangle([x, y, x + box_w, y + box_h], fill=(255, 214, 10), outline=(120, 90, 0))
        self._padlock(x + 14, y + 20, 26, (60, 44, 0), self.draw)
        ty = y + 10
        for text, size, bold in lines:
            self.text((x + 52, ty), text, size, (40, 30, 0), bold=bold)
            ty += 22

    @staticmethod
    def _padlock(x, y, size, colour, draw):
        body_top = y + size * 0.45
        draw.arc([x + size * 0.18, y, x + size * 0.82, y + size * 0.8], 180, 360, fill=colour,
                 width=max(2, size // 9))
        draw.line([(x + size * 0.18, y + size * 0.4), (x + size * 0.18, body_top)], fill=colour,
                  width=max(2, size // 9))
        draw.line([(x + size * 0.82, y + size * 0.4), (x + size * 0.82, body_top)], fill=colour,
                  width=max(2, size // 9))
        draw.rectangle([x, body_top, x + size, y + size * 1.15], fill=colour)

    def lock_screen(self):
        session = self.state.session
        if not session.locked:
            return
        self.overlay(lambda d: d.rectangle([0, 0, self.width, self.height], fill=(8, 16, 36, 238)))
        cx, cy = self.width // 2, self.height // 2
        self._padlock(cx - 40, cy - 150, 80, (235, 235, 245), self.draw)
        heading = "This computer is locked"
        self.text((cx - self.fonts.width(heading, 40) // 2, cy - 30), heading, 40, (255, 255, 255))
        who = "%s\\%s" % (session.domain, session.user) if session.domain else session.user
        self.text((cx - self.fonts.width(who, 22) // 2, cy + 30), who, 22, (200, 210, 230))
        hint = "Only the signed-in user can unlock it"
        self.text((cx - self.fonts.width(hint, 14) // 2, cy + 70), hint, 14, (150, 160, 185))

    def mark(self, x, y, width, height, label):
        """A dashed outline where something was, with a label."""
        colour = (235, 140, 0)
        dash = 8
        for x0 in range(x, x + width, dash * 2):
            x1 = min(x0 + dash, x + width)
            self.draw.line([(x0, y), (x1, y)], fill=colour, width=2)
            self.draw.line([(x0, y + height), (x1, y + height)], fill=colour, width=2)
        for y0 in range(y, y + height, dash * 2):
            y1 = min(y0 + dash, y + height)
            self.draw.line([(x, y0), (x, y1)], fill=colour, width=2)
            self.draw.line([(x + width, y0), (x + width, y1)], fill=colour, width=2)
        label_width = self.fonts.width(label, 13) + 12
        self.draw.rectangle([x + 6, y + 6, x + 6 + label_width, y + 26], fill=(255, 214, 10))
        self.text((x + 12, y + 8), label, 13, (40, 30, 0))

    def paint(self, marks=()):
        self.wallpaper()
        for w in reversed(self.state.windows):
            if w.visible and not w.minimized:
                self.window(w)
        for mark in marks:
            self.mark(*mark)
        self.taskbar()
        self.subtitles()
        self.input_notice()
        self.lock_screen()
        return self.image


def _status(state):
    parts = []
    fg = next((w for w in state.windows if w.handle == state.foreground), None)
    if fg is not None:
        parts.append("foreground: %s (%s)" % (fg.title or "(no title)", state.process(fg.pid)))
    else:
        parts.append("foreground: none")
    visible = [w for w in state.windows if w.visible]
    minimised = sum(1 for w in visible if w.minimized)
    hidden = len(state.windows) - len(visible)
    parts.append("windows: %d (%d minimised, %d hidden)" % (len(visible), minimised, hidden))
    parts.append("session: %s" % ("locked" if state.session.locked else "unlocked"))
    lock = state.input_lock
    if lock.count:
        parts.append("input: locked (notice %s, timeout %d)"
                     % (CORNERS.get(lock.tip_show, "none"), lock.timeout))
    else:
        parts.append("input: free")
    if state.subtitles:
        parts.append("subtitles: %d" % len(state.subtitles))
    return "   |   ".join(parts)


def render(desktop, path, caption="", screen=SCREEN, fonts=None, marks=()):
    """Draws the desktop's present state to the PNG file path; returns path.
    marks: (x, y, width, height, label) outlines drawn over the windows,
    such as where a window was before it moved."""
    fonts = fonts or Fonts()
    state = _State(desktop)
    width, height = screen
    painted = _Painter(state, fonts, screen).paint(marks)
    picture = Image.new("RGB", (width, CAPTION_HEIGHT + height + STATUS_HEIGHT), CAPTION_BG)
    picture.paste(painted, (0, CAPTION_HEIGHT))
    draw = ImageDraw.Draw(picture)
    scale = "scale %d %% (AppliedDPI %d)" % (round(state.dpi * 100 / 96.0), state.dpi) \
        if state.dpi else "scale 100 %"
    screen_note = "simulated desktop %d\u00d7%d  \u00b7  %s" % (width, height, scale)
    note_width = fonts.width(screen_note, 12)
    fonts.draw(draw, (width - note_width - 14, 13), screen_note, 12, (170, 170, 180))
    fonts.draw(draw, (14, 9), fonts.fit(caption, 18, width - note_width - 48, bold=True), 18,
               (255, 255, 255), bold=True)
    top = CAPTION_HEIGHT + height
    draw.rectangle([0, top, width, top + STATUS_HEIGHT], fill=STATUS_BG)
    fonts.draw(draw, (14, top + 7), fonts.fit(_status(state), 13, width - 28), 13, (50, 50, 56))
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    picture.save(path, "PNG")
    return path
