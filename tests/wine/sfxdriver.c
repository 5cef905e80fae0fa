/* sfxdriver: drives a Windows GUI program from a small script, for tests that run
 * the real stub under Wine. It starts the program, waits for its top-level
 * windows, reads message boxes and controls, presses buttons, types, clicks and
 * sends keys, and reports the exit code. Output is a stable text transcript, one
 * line per event, so that tests compare it exactly.
 *
 * Every wait is for a state of the program (a window, a text, a moved meter), never
 * for a time, so that a script runs alike on a busy machine. Each wait, and each
 * message the program must answer, has a timeout (30 s unless the script says
 * otherwise) that is only an upper bound: on a timeout or a failed check the
 * driver prints "error: ...", lists the program's windows, ends the program and
 * exits with 2 (1 for a failed check), so a test never hangs.
 *
 * Usage: sfxdriver SCRIPT-FILE            (one command per line, '#' comments)
 *        sfxdriver -c "command" -c "command" ...
 * Commands (values with blanks in double quotes; \n \\ \" inside quotes):
 *   timeout SECONDS             default wait for everything that follows
 *   start COMMAND-LINE          the rest of the line, as CreateProcess gets it
 *   wait-box [caption=C] [text=T]   the next message box; prints
 *                               "box [caption] icon buttons: text", and press adds
 *                               " -> answer"; caption and text are checked at once;
 *                               icon: error, question, warning, information or none
 *   wait-window [caption=C] [class=K]  a top-level window; prints "window [caption]"
 *   press NAME|ID               a button of the current window (ok, yes, &Unzip, 1)
 *   click-button NAME|ID        the same through BM_CLICK
 *   press-sync NAME|ID          the same, sent instead of posted: the driver goes on
 *                               once the program has handled the press (only for a
 *                               button whose handler returns without a window of its own)
 *   press-suspended NAME|ID     stops the program's first thread, then posts the press:
 *                               the program handles it once the script resumes it, so
 *                               nothing it does after the press can outrun the script;
 *                               resume then waits for a box so pressed to close
 *   read-control ID             prints "control ID: text"
 *   read-check ID               prints "check ID: 0|1|2"
 *   read-enabled ID             prints "enabled ID: 0|1"
 *   wait-enabled ID             until the control is enabled; prints "enabled ID: 1"
 *   wait-visible ID             until the control shows; prints "visible ID"
 *   wait-text ID TEXT           until the control's text is TEXT; prints "text ID: TEXT"
 *   wait-moved ID               until a Meter control's position (the word at byte 2 of
 *                               its window bytes) rises above what it was when the
 *                               command began; prints "moved ID"
 *   suspend | resume            stops or restarts the program's first thread: it stays
 *                               at a state the script has seen while a timer of the
 *                               program comes due (the script reads no window meanwhile)
 *   send ID MESSAGE [WPARAM]    sends a message to a control, prints "sent ID MESSAGE: RESULT"
 *   hold-key VK | release-key VK  presses or releases a key as input of the desktop (the
 *                               program sees it in GetKeyState once it takes its input)
 *   type ID TEXT                sets an edit field's text
 *   click [ID] [X Y]            left button down and up, posted to the window
 *   key [ID] VK                 key down and up (VK: number, RETURN, ESCAPE, A...)
 *   list                        prints the current window's controls
 *   check-layout FACE POINTS    checks that every visible control of the current
 *                               window lies inside it and that no text is clipped
 *                               (text measured in the template's font); prints
 *                               "layout: dialog WxH, N controls inside, no text
 *                               clipped", or fails naming the control
 *   wait-caption-colour R G B   until half a small icon's worth of pixels in the current
 *                               window's title bar (its frame above the client area) are of
 *                               that colour (24 per channel either way); prints
 *                               "caption colour R G B at LEFT TOP WIDTH HEIGHT", the bar's
 *                               place on the screen
 *   snapshot NAME               asks the harness for a screenshot and waits for it
 *   hold MILLISECONDS           lets the program's own timers run for a while: only
 *                               for a timer's period, never to wait for a state
 *   set-registry KEY NAME TEXT  a string value under HKCU\... or HKLM\..., before start
 *                               (e.g. Wine's AppDefaults\NAME.exe Version win31)
 *   nothing                     does nothing
 *   wait-exit                   prints "exit CODE"
 *   kill                        ends the program
 */
#include <windows.h>

#include <ctype.h>
#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TEXT_SIZE 4096
#define POLL_MS 50
#define MESSAGE_BOX_TEXT_ID 0xFFFF
/* A message to the program waits for the answer up to the timeout. Not "abort if
 * hung": Wine calls a program hung once it has not looked at its queue for 5 s,
 * which a busy or emulated program that is making a window or running does. */
#define ANSWER_FLAGS SMTO_NORMAL

static PROCESS_INFORMATION child;      /* the program under test; hProcess 0 before start */
static HWND current;                   /* the window that press/type/read address */
static int currentIsBox;               /* current is a message box: press waits for it to go */
static HWND closingOnResume;           /* a box pressed while the program was stopped */
static char pendingBox[TEXT_SIZE * 2]; /* box line waiting for the answer of press */
static DWORD timeoutMs = 30000;        /* set by the timeout command */
static char snapshotFolder[MAX_PATH];  /* from SFXDRIVER_SNAPSHOTS; empty: snapshot is a no-op */

static void flushPendingBox(const char* answer) {
    if (!pendingBox[0]) return;
    if (answer)
        printf("%s -> %s\n", pendingBox, answer);
    else
        printf("%s\n", pendingBox);
    pendingBox[0] = 0;
    fflush(stdout);
}

static void say(const char* format, ...) {
    va_list args;
    flushPendingBox(NULL);
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

/* Line feeds and backslashes escaped, so that one event stays one line. */
static void escapeText(const char* text, char* out, size_t size) {
    size_t n = 0;
    for (; *text && n + 3 < size; text++) {
        const char* replacement = NULL;
        if (*text == '\n')
            replacement = "\\n";
        else if (*text == '\r')
            replacement = "\\r";
        else if (*text == '\t')
            replacement = "\\t";
        else if (*text == '\\')
            replacement = "\\\\";
        if (replacement) {
            out[n++] = replacement[0];
            out[n++] = replacement[1];
        } else {
            out[n++] = *text;
        }
    }
    out[n] = 0;
}

/* WM_GETTEXT is marshalled across processes; GetWindowText alone would not ask
 * a control of another process for its current text. Read in UTF-16 and printed
 * in UTF-8, so that a name no code page holds comes out as it is shown. */
static void windowText(HWND window, char* text, size_t size) {
    WCHAR wide[1024];
    DWORD_PTR result = 0;
    text[0] = 0;
    wide[0] = 0;
    if (!window) return;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, (WPARAM)1024, (LPARAM)wide, ANSWER_FLAGS,
                             timeoutMs, &result))
        GetWindowTextW(window, wide, 1024);
    wide[1023] = 0;
    char utf8[3 * 1024];
    if (!WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, (int)sizeof utf8, NULL, NULL)) utf8[0] = 0;
    snprintf(text, size, "%s", utf8);
}

/* A top-level window's caption in UTF-8: a translated caption comes out as shown,
 * whatever the code page. GetWindowTextW reads it without asking the program. */
static void captionText(HWND window, char* caption, int size) {
    WCHAR wide[512];
    if (!GetWindowTextW(window, wide, 512)) wide[0] = 0;
    if (!WideCharToMultiByte(CP_UTF8, 0, wide, -1, caption, size, NULL, NULL)) caption[0] = 0;
}

static void className(HWND window, char* name, int size) {
    name[0] = 0;
    GetClassNameA(window, name, size);
}

static int programRunning(void) {
    return child.hProcess && WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT;
}

/* ---- windows of the program ---- */

#define MAX_WINDOWS 64
struct WindowList {
    HWND windows[MAX_WINDOWS];
    int count;
};

static BOOL CALLBACK collectTopLevel(HWND window, LPARAM data) {
    struct WindowList* list = (struct WindowList*)data;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == child.dwProcessId && IsWindowVisible(window) && list->count < MAX_WINDOWS)
        list->windows[list->count++] = window;
    return TRUE;
}

static void programWindows(struct WindowList* list) {
    list->count = 0;
    if (child.hProcess) EnumWindows(collectTopLevel, (LPARAM)list);
}

static BOOL CALLBACK collectChildren(HWND window, LPARAM data) {
    struct WindowList* list = (struct WindowList*)data;
    if (GetParent(window) != NULL && list->count < MAX_WINDOWS)
        list->windows[list->count++] = window;
    return TRUE;
}

static void childWindows(HWND parent, struct WindowList* list) {
    list->count = 0;
    EnumChildWindows(parent, collectChildren, (LPARAM)list);
}

/* A message box: a dialog with the box's text control and no edit field (a
 * dialog of the program's own may also use the id 0xFFFF for a label). */
static int isMessageBox(HWND window) {
    char name[64];
    struct WindowList controls;
    int i;
    className(window, name, sizeof name);
    if (strcmp(name, "#32770") != 0 || !GetDlgItem(window, MESSAGE_BOX_TEXT_ID)) return 0;
    childWindows(window, &controls);
    for (i = 0; i < controls.count; i++) {
        className(controls.windows[i], name, sizeof name);
        if (_stricmp(name, "Edit") == 0) return 0;
    }
    return 1;
}

static void listWindows(void) {
    struct WindowList list;
    int i;
    programWindows(&list);
    for (i = 0; i < list.count; i++) {
        char caption[256], name[64], text[TEXT_SIZE], shown[TEXT_SIZE * 2];
        captionText(list.windows[i], caption, sizeof caption);
        className(list.windows[i], name, sizeof name);
        windowText(GetDlgItem(list.windows[i], MESSAGE_BOX_TEXT_ID), text, sizeof text);
        escapeText(text, shown, sizeof shown);
        say("  window [%s] class %s%s%s\n", caption, name, text[0] ? ": " : "", shown);
    }
    if (list.count == 0) say("  (no visible windows)\n");
}

static void finish(int code) {
    flushPendingBox(NULL);
    if (programRunning()) TerminateProcess(child.hProcess, 99);
    fflush(stdout);
    exit(code);
}

static void fail(int code, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    say("error: %s\n", message);
    if (programRunning()) {
        say("windows of the program:\n");
        listWindows();
    } else if (child.hProcess) {
        DWORD exitCode = 0;
        GetExitCodeProcess(child.hProcess, &exitCode);
        say("the program has ended with exit code %lu\n", (unsigned long)exitCode);
    }
    finish(code);
}

/* ---- icons ---- */

/* A width by height bitmap of 32-bit pixels, top row first, whose pixels the
 * driver reads at *pixels (0xRRGGBB words); 0 when there is no memory for it. */
static HBITMAP pixelBitmap(HDC screen, int width, int height, DWORD** pixels) {
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(screen, &info, DIB_RGB_COLORS, (void**)pixels, NULL, 0);
}

/* Which standard icon a message box shows. A static control can't be asked
 * across processes which icon it holds, so the pixels on the screen are compared
 * with each standard icon drawn over the same background. Retried until the box
 * is painted, within the timeout; "icon" when none matches by then. */
static const char* identifyIcon(HWND iconControl) {
    static const struct {
        LPCSTR id;
        const char* name;
    } candidates[] = {{IDI_HAND, "error"},
                      {IDI_QUESTION, "question"},
                      {IDI_EXCLAMATION, "warning"},
                      {IDI_ASTERISK, "information"}};
    RECT client;
    POINT origin = {0, 0};
    int width, height, attempt;
    DWORD start = GetTickCount();
    HDC screen, captured, drawn;
    HBITMAP capturedBitmap, drawnBitmap;
    DWORD *capturedPixels, *drawnPixels;
    const char* found = "icon";

    GetClientRect(iconControl, &client);
    ClientToScreen(iconControl, &origin);
    width = client.right;
    height = client.bottom;
    if (width <= 0 || height <= 0 || width > 256 || height > 256) return found;

    screen = GetDC(NULL);
    captured = CreateCompatibleDC(screen);
    drawn = CreateCompatibleDC(screen);
    capturedBitmap = pixelBitmap(screen, width, height, &capturedPixels);
    drawnBitmap = pixelBitmap(screen, width, height, &drawnPixels);
    if (!capturedBitmap || !drawnBitmap) goto done;
    SelectObject(captured, capturedBitmap);
    SelectObject(drawn, drawnBitmap);

    for (attempt = 0; strcmp(found, "icon") == 0; attempt++) {
        size_t i;
        if (attempt && GetTickCount() - start >= timeoutMs) break;
        if (attempt) Sleep(POLL_MS);
        BitBlt(captured, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        for (i = 0; i < sizeof candidates / sizeof candidates[0]; i++) {
            HICON icon = LoadIconA(NULL, candidates[i].id);
            int p, differing = 0;
            /* The corner of a standard icon is transparent: it shows the background. */
            DWORD corner = capturedPixels[0];
            HBRUSH background =
                CreateSolidBrush(RGB(corner >> 16 & 0xFF, corner >> 8 & 0xFF, corner & 0xFF));
            FillRect(drawn, &client, background);
            DeleteObject(background);
            DrawIconEx(drawn, 0, 0, icon, width, height, 0, NULL, DI_NORMAL);
            GdiFlush();
            for (p = 0; p < width * height; p++) {
                DWORD a = capturedPixels[p], b = drawnPixels[p];
                int channel;
                for (channel = 0; channel < 24; channel += 8) {
                    if (abs((int)(a >> channel & 0xFF) - (int)(b >> channel & 0xFF)) > 24) {
                        differing++;
                        break;
                    }
                }
            }
            if (differing * 50 < width * height) {
                found = candidates[i].name;
                break;
            }
        }
    }
done:
    if (capturedBitmap) DeleteObject(capturedBitmap);
    if (drawnBitmap) DeleteObject(drawnBitmap);
    DeleteDC(captured);
    DeleteDC(drawn);
    ReleaseDC(NULL, screen);
    return found;
}

static const char* boxIcon(HWND box) {
    struct WindowList controls;
    int i;
    childWindows(box, &controls);
    for (i = 0; i < controls.count; i++) {
        HWND control = controls.windows[i];
        char name[64];
        className(control, name, sizeof name);
        if (_stricmp(name, "Static") == 0 && IsWindowVisible(control) &&
            (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            /* The handle is meaningless here, but whether there is one is not.
             * The box sets its icon while it is made, before it shows, and it
             * has answered the driver since (settle): the answer is final. */
            DWORD_PTR icon = 0;
            SendMessageTimeoutA(control, STM_GETICON, 0, 0, ANSWER_FLAGS, timeoutMs, &icon);
            return icon ? identifyIcon(control) : "none";
        }
    }
    return "none";
}

/* ---- buttons ---- */

static void buttonName(HWND button, char* name, size_t size) {
    static const char* const standard[] = {NULL,  "ok", "cancel", "abort", "retry",    "ignore",
                                           "yes", "no", "close",  "help",  "tryagain", "continue"};
    int id = GetDlgCtrlID(button);
    char text[256];
    size_t n = 0;
    const char* p;
    HWND parent = GetParent(button);
    if (parent && isMessageBox(parent) && id >= 1 && id <= 11) {
        snprintf(name, size, "%s", standard[id]);
        return;
    }
    windowText(button, text, sizeof text);
    for (p = text; *p && n + 1 < size; p++)
        if (*p != '&') name[n++] = (char)tolower((unsigned char)*p);
    name[n] = 0;
}

static int isButton(HWND window) {
    char name[64];
    className(window, name, sizeof name);
    return _stricmp(name, "Button") == 0;
}

/* Visible buttons from left to right, then top to bottom, as the user reads them. */
static int visibleButtons(HWND parent, HWND* buttons, int capacity) {
    struct WindowList controls;
    int i, j, count = 0;
    childWindows(parent, &controls);
    for (i = 0; i < controls.count; i++)
        if (isButton(controls.windows[i]) && IsWindowVisible(controls.windows[i]) &&
            count < capacity)
            buttons[count++] = controls.windows[i];
    for (i = 1; i < count; i++) {
        for (j = i; j > 0; j--) {
            RECT a, b;
            GetWindowRect(buttons[j - 1], &a);
            GetWindowRect(buttons[j], &b);
            if (a.left < b.left || (a.left == b.left && a.top <= b.top)) break;
            HWND swap = buttons[j];
            buttons[j] = buttons[j - 1];
            buttons[j - 1] = swap;
        }
    }
    return count;
}

/* A button by number (control id) or by name ("ok", "Unzip", "&Unzip"). */
static HWND findButton(HWND parent, const char* what) {
    HWND buttons[MAX_WINDOWS];
    char wanted[256], name[256];
    char* end;
    long id = strtol(what, &end, 0);
    int i, count, n = 0;
    const char* p;
    if (*what && *end == 0) return GetDlgItem(parent, (int)id);
    for (p = what; *p && n + 1 < (int)sizeof wanted; p++)
        if (*p != '&') wanted[n++] = (char)tolower((unsigned char)*p);
    wanted[n] = 0;
    count = visibleButtons(parent, buttons, MAX_WINDOWS);
    for (i = 0; i < count; i++) {
        buttonName(buttons[i], name, sizeof name);
        if (strcmp(name, wanted) == 0) return buttons[i];
    }
    return NULL;
}

/* ---- script arguments ---- */

/* Splits the next argument off *line: blanks separate, double quotes group, and
 * inside quotes \n, \t, \\ and \" are escapes. False when none is left. */
static int nextArgument(const char** line, char* out, size_t size) {
    const char* p = *line;
    size_t n = 0;
    int quoted = 0;
    while (*p == ' ' || *p == '\t')
        p++;
    if (!*p) return 0;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); p++) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted && c == '\\' && p[1]) {
            p++;
            c = *p == 'n' ? '\n' : *p == 't' ? '\t' : *p;
        }
        if (n + 1 < size) out[n++] = c;
    }
    out[n] = 0;
    *line = p;
    return 1;
}

/* The key=value arguments of wait-box and wait-window. */
struct Options {
    char caption[512], text[TEXT_SIZE], windowClass[128];
    int hasCaption, hasText, hasClass;
};

static void parseOptions(const char* line, struct Options* options) {
    char argument[TEXT_SIZE + 32];
    memset(options, 0, sizeof *options);
    while (nextArgument(&line, argument, sizeof argument)) {
        if (strncmp(argument, "caption=", 8) == 0) {
            snprintf(options->caption, sizeof options->caption, "%s", argument + 8);
            options->hasCaption = 1;
        } else if (strncmp(argument, "text=", 5) == 0) {
            snprintf(options->text, sizeof options->text, "%s", argument + 5);
            options->hasText = 1;
        } else if (strncmp(argument, "class=", 6) == 0) {
            snprintf(options->windowClass, sizeof options->windowClass, "%s", argument + 6);
            options->hasClass = 1;
        } else {
            fail(1, "unknown argument '%s'", argument);
        }
    }
}

static void requireProgram(void) {
    if (!child.hProcess) fail(1, "no program started");
}

static void requireWindow(void) {
    if (!current || !IsWindow(current))
        fail(1, "no current window (wait-box or wait-window first)");
}

/* Waits until the program takes messages again, so that a window just found is
 * fully initialised. Going idle is awaited only once after the start: in the
 * middle of a run the program only peeks at its queue, which Wine need not count
 * as idle before the run ends. A program that does not answer within the timeout
 * is read as it is. */
static void settle(HWND window) {
    static HANDLE idleOnce;
    DWORD_PTR result;
    if (idleOnce != child.hProcess) {
        WaitForInputIdle(child.hProcess, timeoutMs);
        idleOnce = child.hProcess;
    }
    SendMessageTimeoutA(window, WM_NULL, 0, 0, ANSWER_FLAGS, timeoutMs, &result);
}

/* A message that the program answers between its steps (during a run too), within
 * the timeout or the script fails. */
static DWORD_PTR ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, ANSWER_FLAGS, timeoutMs, &result))
        fail(2, "the program did not answer message 0x%x to control %d within %lu s", message,
             GetDlgCtrlID(window), (unsigned long)(timeoutMs / 1000));
    return result;
}

static void waitWhile(int (*condition)(void* data), void* data, const char* what) {
    DWORD start = GetTickCount();
    while (condition(data)) {
        if (GetTickCount() - start >= timeoutMs)
            fail(2, "timed out after %lu s waiting for %s", (unsigned long)(timeoutMs / 1000),
                 what);
        Sleep(POLL_MS);
    }
}

/* ---- commands ---- */

static void commandStart(const char* rest) {
    STARTUPINFOA startup;
    char commandLine[32768];
    int attempt;
    if (child.hProcess) fail(1, "a program is already started");
    while (*rest == ' ')
        rest++;
    snprintf(commandLine, sizeof commandLine, "%s", rest);
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    /* Under load Wine now and then fails to create a process with an internal
     * error before any of the program has run; that one is worth another try. */
    for (attempt = 1;; attempt++) {
        DWORD error;
        if (CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &child))
            return;
        error = GetLastError();
        memset(&child, 0, sizeof child);
        if (error != ERROR_INTERNAL_ERROR || attempt == 3)
            fail(2, "cannot start %s (error %lu)", rest, (unsigned long)error);
        fprintf(stderr, "sfxdriver: starting the program failed with error %lu; trying again\n",
                (unsigned long)error);
        Sleep(500);
    }
}

struct WindowSearch {
    const struct Options* options;
    int boxesOnly;
    HWND found;
};

static int stillSearching(void* data) {
    struct WindowSearch* search = (struct WindowSearch*)data;
    struct WindowList list;
    int i;
    if (!programRunning()) fail(2, "the program ended while a window was awaited");
    programWindows(&list);
    for (i = 0; i < list.count; i++) {
        HWND window = list.windows[i];
        char caption[512], name[128];
        if (window == current && currentIsBox) continue; /* pressed, not yet gone */
        if (search->boxesOnly) {
            if (!isMessageBox(window)) continue;
        } else {
            captionText(window, caption, sizeof caption);
            className(window, name, sizeof name);
            if (search->options->hasCaption && strcmp(caption, search->options->caption) != 0)
                continue;
            if (search->options->hasClass && _stricmp(name, search->options->windowClass) != 0)
                continue;
        }
        search->found = window;
        return 0;
    }
    return 1;
}

static void commandWaitBox(const char* rest) {
    struct Options options;
    struct WindowSearch search;
    HWND buttons[MAX_WINDOWS];
    char caption[512], text[TEXT_SIZE], shown[TEXT_SIZE * 2], names[512], name[64];
    int i, count;
    requireProgram();
    parseOptions(rest, &options);
    search.options = &options;
    search.boxesOnly = 1;
    search.found = NULL;
    waitWhile(stillSearching, &search, "a message box");
    current = search.found;
    currentIsBox = 1;
    settle(current);
    captionText(current, caption, sizeof caption);
    windowText(GetDlgItem(current, MESSAGE_BOX_TEXT_ID), text, sizeof text);
    escapeText(text, shown, sizeof shown);
    names[0] = 0;
    count = visibleButtons(current, buttons, MAX_WINDOWS);
    for (i = 0; i < count; i++) {
        buttonName(buttons[i], name, sizeof name);
        if (i) strncat(names, "-", sizeof names - strlen(names) - 1);
        strncat(names, name, sizeof names - strlen(names) - 1);
    }
    flushPendingBox(NULL);
    snprintf(pendingBox, sizeof pendingBox, "box [%s] %s %s: %s", caption, boxIcon(current), names,
             shown);
    if (options.hasCaption && strcmp(caption, options.caption) != 0)
        fail(1, "box caption is [%s], expected [%s]", caption, options.caption);
    if (options.hasText && strcmp(text, options.text) != 0) {
        char expected[TEXT_SIZE * 2];
        escapeText(options.text, expected, sizeof expected);
        fail(1, "box text is \"%s\", expected \"%s\"", shown, expected);
    }
}

static void commandWaitWindow(const char* rest) {
    struct Options options;
    struct WindowSearch search;
    char caption[512];
    requireProgram();
    parseOptions(rest, &options);
    search.options = &options;
    search.boxesOnly = 0;
    search.found = NULL;
    waitWhile(stillSearching, &search, options.hasCaption ? options.caption : "a window");
    current = search.found;
    currentIsBox = 0;
    settle(current);
    captionText(current, caption, sizeof caption);
    say("window [%s]\n", caption);
}

static int windowStillThere(void* data) {
    HWND window = *(HWND*)data;
    return IsWindow(window) && IsWindowVisible(window) && programRunning();
}

enum PressKind { PRESS_POSTED, PRESS_CLICK, PRESS_SENT, PRESS_SUSPENDED };

static void commandPress(const char* rest, enum PressKind kind) {
    char what[256], name[256];
    HWND button;
    WPARAM command;
    requireWindow();
    if (!nextArgument(&rest, what, sizeof what)) fail(1, "press needs a button");
    button = findButton(current, what);
    if (!button) fail(1, "no button '%s' in the current window", what);
    buttonName(button, name, sizeof name);
    command = MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED);
    if (kind == PRESS_SUSPENDED && SuspendThread(child.hThread) == (DWORD)-1)
        fail(1, "could not suspend the program");
    if (kind == PRESS_CLICK) {
        /* Sent, not posted: the program handles it before anything the driver sends
         * later (a read-check right after it), yet the driver does not wait for it. */
        SendNotifyMessageA(button, BM_CLICK, 0, 0);
    } else if (kind == PRESS_SENT) {
        /* Whatever the script reads next, the press has been handled by then. */
        ask(current, WM_COMMAND, command, (LPARAM)button);
    } else {
        PostMessageA(current, WM_COMMAND, command, (LPARAM)button);
    }
    if (pendingBox[0])
        flushPendingBox(name);
    else
        say("pressed %s\n", name);
    if (kind == PRESS_SUSPENDED) {
        /* A box closes only once the program runs again. */
        say("suspended\n");
        if (currentIsBox) closingOnResume = current;
        current = NULL;
        currentIsBox = 0;
    } else if (currentIsBox) {
        HWND box = current;
        waitWhile(windowStillThere, &box, "the box to close");
        current = NULL;
        currentIsBox = 0;
    }
}

static HWND controlById(const char** rest) {
    char argument[64];
    char* end;
    long id;
    HWND control;
    requireWindow();
    if (!nextArgument(rest, argument, sizeof argument)) fail(1, "a control id is needed");
    id = strtol(argument, &end, 0);
    if (*end || end == argument) fail(1, "'%s' is not a control id", argument);
    control = GetDlgItem(current, (int)id);
    if (!control) fail(1, "no control %ld in the current window", id);
    return control;
}

static void commandReadControl(const char* rest) {
    char text[TEXT_SIZE], shown[TEXT_SIZE * 2];
    HWND control = controlById(&rest);
    windowText(control, text, sizeof text);
    escapeText(text, shown, sizeof shown);
    say("control %d: %s\n", GetDlgCtrlID(control), shown);
}

static void commandReadCheck(const char* rest) {
    HWND control = controlById(&rest);
    DWORD_PTR state = ask(control, BM_GETCHECK, 0, 0);
    say("check %d: %lu\n", GetDlgCtrlID(control), (unsigned long)state);
}

static void commandReadEnabled(const char* rest) {
    HWND control = controlById(&rest);
    say("enabled %d: %d\n", GetDlgCtrlID(control), IsWindowEnabled(control) ? 1 : 0);
}

static void requireRunning(const char* what) {
    if (!programRunning()) fail(2, "the program ended while waiting for %s", what);
}

static int controlDisabled(void* control) {
    requireRunning("the control to be enabled");
    return !IsWindowEnabled((HWND)control);
}

/* A dialog that returns to its window enables its buttons after the window is
 * back; a read at once can come before that. */
static void commandWaitEnabled(const char* rest) {
    HWND control = controlById(&rest);
    waitWhile(controlDisabled, control, "the control to be enabled");
    say("enabled %d: 1\n", GetDlgCtrlID(control));
}

static int controlHidden(void* control) {
    requireRunning("the control to show");
    return !IsWindowVisible((HWND)control);
}

static void commandWaitVisible(const char* rest) {
    HWND control = controlById(&rest);
    waitWhile(controlHidden, control, "the control to show");
    say("visible %d\n", GetDlgCtrlID(control));
}

/* The wait's description names the text last seen, for the message of a timeout. */
struct TextWait {
    HWND control;
    char wanted[TEXT_SIZE];
    char what[TEXT_SIZE * 5];
};

static int textDiffers(void* data) {
    struct TextWait* wait = (struct TextWait*)data;
    char seen[TEXT_SIZE], shownSeen[TEXT_SIZE * 2], shownWanted[TEXT_SIZE * 2];
    requireRunning(wait->what);
    windowText(wait->control, seen, sizeof seen);
    if (strcmp(seen, wait->wanted) == 0) return 0;
    escapeText(seen, shownSeen, sizeof shownSeen);
    escapeText(wait->wanted, shownWanted, sizeof shownWanted);
    snprintf(wait->what, sizeof wait->what, "control %d to read \"%s\" (it reads \"%s\")",
             GetDlgCtrlID(wait->control), shownWanted, shownSeen);
    return 1;
}

static void commandWaitText(const char* rest) {
    static struct TextWait wait;
    char shown[TEXT_SIZE * 2];
    wait.control = controlById(&rest);
    if (!nextArgument(&rest, wait.wanted, sizeof wait.wanted)) wait.wanted[0] = 0;
    escapeText(wait.wanted, shown, sizeof shown);
    snprintf(wait.what, sizeof wait.what, "control %d to read \"%s\"", GetDlgCtrlID(wait.control),
             shown);
    waitWhile(textDiffers, &wait, wait.what);
    say("text %d: %s\n", GetDlgCtrlID(wait.control), shown);
}

/* The meter keeps its position in its window bytes, which the system hands out
 * without asking the program: the wait costs the run nothing. */
#define METER_POSITION_OFFSET 2

struct MeterWait {
    HWND meter;
    WORD from;
    char what[128];
};

static int meterStill(void* data) {
    struct MeterWait* wait = (struct MeterWait*)data;
    WORD now;
    requireRunning(wait->what);
    now = (WORD)GetWindowWord(wait->meter, METER_POSITION_OFFSET);
    snprintf(wait->what, sizeof wait->what, "meter %d to move past %u (it stands at %u)",
             GetDlgCtrlID(wait->meter), wait->from, now);
    return now <= wait->from;
}

static void commandWaitMoved(const char* rest) {
    struct MeterWait wait;
    wait.meter = controlById(&rest);
    SetLastError(0);
    wait.from = (WORD)GetWindowWord(wait.meter, METER_POSITION_OFFSET);
    if (GetLastError())
        fail(2, "cannot read the position of control %d (error %lu)", GetDlgCtrlID(wait.meter),
             (unsigned long)GetLastError());
    snprintf(wait.what, sizeof wait.what, "meter %d to move past %u", GetDlgCtrlID(wait.meter),
             wait.from);
    waitWhile(meterStill, &wait, wait.what);
    say("moved %d\n", GetDlgCtrlID(wait.meter));
}

/* Integer messages only (a control's private state, such as the meter's position). */
static void commandSend(const char* rest) {
    char argument[64];
    unsigned long message;
    WPARAM wParam = 0;
    DWORD_PTR result;
    HWND control = controlById(&rest);
    if (!nextArgument(&rest, argument, sizeof argument)) fail(1, "send needs a message");
    message = strtoul(argument, NULL, 0);
    if (nextArgument(&rest, argument, sizeof argument)) wParam = (WPARAM)strtoul(argument, NULL, 0);
    result = ask(control, (UINT)message, wParam, 0);
    say("sent %d 0x%lx: %lu\n", GetDlgCtrlID(control), message, (unsigned long)result);
}

static void commandType(const char* rest) {
    char text[TEXT_SIZE];
    HWND control = controlById(&rest);
    if (!nextArgument(&rest, text, sizeof text)) text[0] = 0;
    ask(control, WM_SETTEXT, 0, (LPARAM)text);
}

static int countArguments(const char* rest) {
    char scratch[TEXT_SIZE];
    int count = 0;
    while (nextArgument(&rest, scratch, sizeof scratch))
        count++;
    return count;
}

/* click [ID] [X Y] and key [ID] VK: the control when an id is given, else the
 * current window. */
static HWND target(const char** rest, int withId) {
    if (withId) return controlById(rest);
    requireWindow();
    return current;
}

static void commandClick(const char* rest) {
    char argument[64];
    int count = countArguments(rest), x = 1, y = 1;
    HWND window = target(&rest, count == 1 || count == 3);
    if (nextArgument(&rest, argument, sizeof argument)) {
        x = atoi(argument);
        if (nextArgument(&rest, argument, sizeof argument)) y = atoi(argument);
    }
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

static int virtualKey(const char* name) {
    static const struct {
        const char* name;
        int key;
    } keys[] = {{"RETURN", VK_RETURN}, {"ENTER", VK_RETURN}, {"ESCAPE", VK_ESCAPE},
                {"SPACE", VK_SPACE},   {"TAB", VK_TAB},      {"BACK", VK_BACK},
                {"SHIFT", VK_SHIFT}};
    char* end;
    size_t i;
    long value = strtol(name, &end, 0);
    if (*name && *end == 0) return (int)value;
    for (i = 0; i < sizeof keys / sizeof keys[0]; i++)
        if (_stricmp(name, keys[i].name) == 0) return keys[i].key;
    if (strlen(name) == 1 && isalnum((unsigned char)name[0]))
        return toupper((unsigned char)name[0]);
    fail(1, "unknown key '%s'", name);
    return 0;
}

static void commandKey(const char* rest) {
    char argument[64];
    HWND window = target(&rest, countArguments(rest) == 2);
    int key;
    UINT scan;
    if (!nextArgument(&rest, argument, sizeof argument)) fail(1, "key needs a key");
    key = virtualKey(argument);
    scan = MapVirtualKeyA((UINT)key, 0);
    PostMessageA(window, WM_KEYDOWN, (WPARAM)key, (LPARAM)(1 | scan << 16));
    PostMessageA(window, WM_KEYUP, (WPARAM)key, (LPARAM)(1 | scan << 16 | 0xC0000000u));
}

/* Keyboard input as if typed, not posted: it changes the key state that the
 * program reads with GetKeyState. */
static void commandKeyInput(const char* rest, int release) {
    char argument[64];
    INPUT input;
    if (!nextArgument(&rest, argument, sizeof argument)) fail(1, "a key is needed");
    memset(&input, 0, sizeof input);
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = (WORD)virtualKey(argument);
    input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
    say("%s %s\n", release ? "released" : "holding", argument);
}

static void commandList(void) {
    struct WindowList controls;
    int i;
    requireWindow();
    childWindows(current, &controls);
    for (i = 0; i < controls.count; i++) {
        HWND control = controls.windows[i];
        char name[64], text[TEXT_SIZE], shown[TEXT_SIZE * 2];
        className(control, name, sizeof name);
        windowText(control, text, sizeof text);
        escapeText(text, shown, sizeof shown);
        say("  control %d %s%s: %s\n", GetDlgCtrlID(control), name,
            IsWindowVisible(control) ? "" : " hidden", shown);
    }
}

/* ---- layout ---- */

/* The font the dialog manager makes from a template's face and point size, at
 * the screen's resolution. A control's own font handle can't be used here (it
 * belongs to the other process), and Wine does not answer WM_GETFONT across
 * processes, so the script names the template's font. */
static wchar_t layoutFace[LF_FACESIZE];
static int layoutPoints;

static HFONT templateFont(HDC dc) {
    LOGFONTW description;
    memset(&description, 0, sizeof description);
    description.lfHeight = -MulDiv(layoutPoints, GetDeviceCaps(dc, LOGPIXELSY), 72);
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(description.lfFaceName, layoutFace, LF_FACESIZE);
    return CreateFontIndirectW(&description);
}

/* The room the text needs, given the width it may wrap in (0: one line). */
static SIZE textExtent(const wchar_t* text, int wrapWidth, UINT extraFlags) {
    SIZE size = {0, 0};
    RECT rect = {0, 0, wrapWidth, 0};
    HDC dc = CreateCompatibleDC(NULL);
    HFONT font = templateFont(dc);
    HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, text, -1, &rect,
              DT_CALCRECT | DT_EXPANDTABS | extraFlags |
                  (wrapWidth ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    size.cx = rect.right - rect.left;
    size.cy = rect.bottom - rect.top;
    return size;
}

/* The width a control leaves its text: a push button loses its frame, a check
 * box or radio button its box. Negative for controls whose text is not checked
 * (edit fields scroll, pictures have none). */
static int textRoom(HWND control, const char* name, int width, int* wraps, UINT* flags) {
    LONG style = GetWindowLongA(control, GWL_STYLE);
    *wraps = 0;
    *flags = 0;
    if (_stricmp(name, "Static") == 0) {
        LONG kind = style & SS_TYPEMASK;
        if (style & SS_NOPREFIX) *flags = DT_NOPREFIX;
        if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT)
            *wraps = 1;
        else if (kind != SS_LEFTNOWORDWRAP && kind != SS_SIMPLE)
            return -1;
        return width;
    }
    if (_stricmp(name, "Button") == 0) {
        LONG kind = style & BS_TYPEMASK;
        if (style & BS_MULTILINE) *wraps = 1;
        if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)
            return width - 2 * (GetSystemMetrics(SM_CXEDGE) + 1);
        if (kind == BS_GROUPBOX) return width - 2 * GetSystemMetrics(SM_CXEDGE);
        if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
            kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE)
            return width - GetSystemMetrics(SM_CXMENUCHECK) - GetSystemMetrics(SM_CXEDGE);
    }
    return -1;
}

static void commandCheckLayout(const char* rest) {
    struct WindowList controls;
    RECT client;
    int i, checked = 0;
    char face[LF_FACESIZE], points[16];
    if (!nextArgument(&rest, face, sizeof face) || !nextArgument(&rest, points, sizeof points))
        fail(1, "check-layout needs the template's font face and point size");
    MultiByteToWideChar(CP_UTF8, 0, face, -1, layoutFace, LF_FACESIZE);
    layoutPoints = atoi(points);
    requireWindow();
    settle(current);
    GetClientRect(current, &client);
    childWindows(current, &controls);
    for (i = 0; i < controls.count; i++) {
        HWND control = controls.windows[i];
        char name[64], shown[TEXT_SIZE * 2], narrow[TEXT_SIZE];
        wchar_t text[TEXT_SIZE];
        RECT box;
        int id = GetDlgCtrlID(control), room, wraps;
        UINT flags;
        DWORD_PTR copied = 0;
        if (GetParent(control) != current || !IsWindowVisible(control)) continue;
        className(control, name, sizeof name);
        GetWindowRect(control, &box);
        MapWindowPoints(NULL, current, (POINT*)&box, 2);
        if (box.left < client.left || box.top < client.top || box.right > client.right ||
            box.bottom > client.bottom)
            fail(1,
                 "layout: control %d (%s) at (%ld,%ld)-(%ld,%ld) lies outside the dialog's "
                 "%ldx%ld",
                 id, name, box.left, box.top, box.right, box.bottom, client.right, client.bottom);
        checked++;
        text[0] = 0;
        SendMessageTimeoutW(control, WM_GETTEXT, TEXT_SIZE, (LPARAM)text, ANSWER_FLAGS, timeoutMs,
                            &copied);
        room = textRoom(control, name, box.right - box.left, &wraps, &flags);
        if (!text[0] || room < 0) continue;
        {
            SIZE needed = textExtent(text, wraps ? room : 0, flags);
            if (needed.cx > room || needed.cy > box.bottom - box.top) {
                WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, NULL, NULL);
                escapeText(narrow, shown, sizeof shown);
                fail(1, "layout: control %d (%s) clips its text: it needs %ldx%ld, has %dx%ld: %s",
                     id, name, needed.cx, needed.cy, room, box.bottom - box.top, shown);
            }
        }
    }
    say("layout: dialog %ldx%ld, %d controls inside, no text clipped\n", client.right,
        client.bottom, checked);
}

/* The title bar as it is on the screen: a copy of its pixels, compared with the
 * colour. Read afresh on every poll, until the program has painted it. */
struct CaptionWatch {
    RECT bar;
    int red, green, blue, needed;
};

static int captionLacksColour(void* data) {
    struct CaptionWatch* watch = (struct CaptionWatch*)data;
    int width = watch->bar.right - watch->bar.left, height = watch->bar.bottom - watch->bar.top;
    int p, matching = 0;
    HDC screen, copy;
    HBITMAP bitmap;
    DWORD* pixels;
    requireRunning("the title bar's colour");
    screen = GetDC(NULL);
    copy = CreateCompatibleDC(screen);
    bitmap = pixelBitmap(screen, width, height, &pixels);
    if (bitmap) {
        SelectObject(copy, bitmap);
        BitBlt(copy, 0, 0, width, height, screen, watch->bar.left, watch->bar.top, SRCCOPY);
        GdiFlush();
        for (p = 0; p < width * height; p++)
            if (abs((int)(pixels[p] >> 16 & 0xFF) - watch->red) <= 24 &&
                abs((int)(pixels[p] >> 8 & 0xFF) - watch->green) <= 24 &&
                abs((int)(pixels[p] & 0xFF) - watch->blue) <= 24)
                matching++;
        DeleteObject(bitmap);
    }
    DeleteDC(copy);
    ReleaseDC(NULL, screen);
    return matching < watch->needed;
}

static void commandWaitCaptionColour(const char* rest) {
    struct CaptionWatch watch;
    POINT client = {0, 0};
    char argument[32];
    int* channels[3];
    int i;
    requireWindow();
    channels[0] = &watch.red;
    channels[1] = &watch.green;
    channels[2] = &watch.blue;
    for (i = 0; i < 3; i++) {
        if (!nextArgument(&rest, argument, sizeof argument))
            fail(1, "wait-caption-colour needs R G B");
        *channels[i] = atoi(argument);
    }
    GetWindowRect(current, &watch.bar);
    ClientToScreen(current, &client);
    watch.bar.bottom = client.y;
    if (watch.bar.bottom <= watch.bar.top || watch.bar.right <= watch.bar.left)
        fail(1, "the current window has no title bar");
    watch.needed = GetSystemMetrics(SM_CXSMICON) * GetSystemMetrics(SM_CYSMICON) / 2;
    waitWhile(captionLacksColour, &watch, "the colour in the title bar");
    say("caption colour %d %d %d at %ld %ld %ld %ld\n", watch.red, watch.green, watch.blue,
        watch.bar.left, watch.bar.top, watch.bar.right - watch.bar.left,
        watch.bar.bottom - watch.bar.top);
}

static int requestPending(void* data) {
    return GetFileAttributesA((const char*)data) != INVALID_FILE_ATTRIBUTES;
}

/* The harness watches the folder, takes the screenshot and deletes the request. */
static void commandSnapshot(const char* rest) {
    char name[128], path[MAX_PATH + 160];
    FILE* request;
    if (!nextArgument(&rest, name, sizeof name)) fail(1, "snapshot needs a name");
    if (!snapshotFolder[0]) return;
    if (current) settle(current);
    snprintf(path, sizeof path, "%s\\%s.request", snapshotFolder, name);
    request = fopen(path, "wb");
    if (!request) fail(2, "cannot write %s", path);
    fclose(request);
    waitWhile(requestPending, path, "the screenshot");
}

static int programStillRunning(void* data) {
    (void)data;
    return programRunning();
}

static void commandSetRegistry(const char* rest) {
    char key[512], name[256], text[TEXT_SIZE];
    HKEY root, opened;
    const char* path;
    LONG status;
    if (!nextArgument(&rest, key, sizeof key) || !nextArgument(&rest, name, sizeof name) ||
        !nextArgument(&rest, text, sizeof text))
        fail(1, "set-registry needs a key, a value name and a text");
    if (_strnicmp(key, "HKCU\\", 5) == 0)
        root = HKEY_CURRENT_USER;
    else if (_strnicmp(key, "HKLM\\", 5) == 0)
        root = HKEY_LOCAL_MACHINE;
    else
        fail(1, "the key must start with HKCU\\ or HKLM\\");
    path = key + 5;
    status = RegCreateKeyExA(root, path, 0, NULL, 0, KEY_SET_VALUE, NULL, &opened, NULL);
    if (status == ERROR_SUCCESS) {
        status =
            RegSetValueExA(opened, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
        RegCloseKey(opened);
    }
    if (status != ERROR_SUCCESS) fail(2, "cannot set %s %s (error %ld)", key, name, status);
}

static void commandWaitExit(void) {
    DWORD code = 0;
    requireProgram();
    waitWhile(programStillRunning, NULL, "the program to end");
    GetExitCodeProcess(child.hProcess, &code);
    say("exit %lu\n", (unsigned long)code);
}

static void runCommand(char* line) {
    char* p = line;
    char command[64];
    const char* rest;
    size_t n = 0;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == 0 || *p == '#') return;
    while (*p && *p != ' ' && *p != '\t' && n + 1 < sizeof command)
        command[n++] = *p++;
    command[n] = 0;
    rest = p;
    if (strcmp(command, "timeout") == 0) {
        timeoutMs = (DWORD)(atof(rest) * 1000);
    } else if (strcmp(command, "start") == 0) {
        commandStart(rest);
    } else if (strcmp(command, "wait-box") == 0 || strcmp(command, "expect-box") == 0) {
        commandWaitBox(rest);
    } else if (strcmp(command, "wait-window") == 0) {
        commandWaitWindow(rest);
    } else if (strcmp(command, "press") == 0) {
        commandPress(rest, PRESS_POSTED);
    } else if (strcmp(command, "press-sync") == 0) {
        commandPress(rest, PRESS_SENT);
    } else if (strcmp(command, "press-suspended") == 0) {
        commandPress(rest, PRESS_SUSPENDED);
    } else if (strcmp(command, "click-button") == 0) {
        commandPress(rest, PRESS_CLICK);
    } else if (strcmp(command, "read-control") == 0) {
        commandReadControl(rest);
    } else if (strcmp(command, "read-check") == 0) {
        commandReadCheck(rest);
    } else if (strcmp(command, "read-enabled") == 0) {
        commandReadEnabled(rest);
    } else if (strcmp(command, "wait-enabled") == 0) {
        commandWaitEnabled(rest);
    } else if (strcmp(command, "suspend") == 0 || strcmp(command, "resume") == 0) {
        DWORD count =
            command[0] == 's' ? SuspendThread(child.hThread) : ResumeThread(child.hThread);
        if (count == (DWORD)-1) fail(1, "could not %s the program", command);
        if (command[0] == 'r' && closingOnResume) {
            waitWhile(windowStillThere, &closingOnResume, "the box to close");
            closingOnResume = NULL;
        }
        say("%sed\n", command[0] == 's' ? "suspend" : "resum");
    } else if (strcmp(command, "wait-visible") == 0) {
        commandWaitVisible(rest);
    } else if (strcmp(command, "wait-text") == 0) {
        commandWaitText(rest);
    } else if (strcmp(command, "wait-moved") == 0) {
        commandWaitMoved(rest);
    } else if (strcmp(command, "send") == 0) {
        commandSend(rest);
    } else if (strcmp(command, "type") == 0) {
        commandType(rest);
    } else if (strcmp(command, "click") == 0) {
        commandClick(rest);
    } else if (strcmp(command, "key") == 0) {
        commandKey(rest);
    } else if (strcmp(command, "hold-key") == 0 || strcmp(command, "release-key") == 0) {
        commandKeyInput(rest, command[0] == 'r');
    } else if (strcmp(command, "list") == 0) {
        commandList();
    } else if (strcmp(command, "check-layout") == 0) {
        commandCheckLayout(rest);
    } else if (strcmp(command, "wait-caption-colour") == 0) {
        commandWaitCaptionColour(rest);
    } else if (strcmp(command, "snapshot") == 0) {
        commandSnapshot(rest);
    } else if (strcmp(command, "hold") == 0) {
        Sleep((DWORD)atoi(rest));
    } else if (strcmp(command, "nothing") == 0) {
    } else if (strcmp(command, "wait-exit") == 0) {
        commandWaitExit();
    } else if (strcmp(command, "set-registry") == 0) {
        commandSetRegistry(rest);
    } else if (strcmp(command, "kill") == 0) {
        requireProgram();
        if (programRunning()) TerminateProcess(child.hProcess, 99);
        WaitForSingleObject(child.hProcess, timeoutMs);
        say("killed\n");
    } else {
        fail(1, "unknown command '%s'", command);
    }
}

static void runScriptFile(const char* path) {
    char line[TEXT_SIZE * 2];
    FILE* script = fopen(path, "rb");
    if (!script) fail(2, "cannot read script %s", path);
    while (fgets(line, sizeof line, script)) {
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        runCommand(line);
    }
    fclose(script);
}

int main(int argc, char** argv) {
    int i;
    DWORD n;
    _setmode(_fileno(stdout), _O_BINARY);
    /* Rectangles and text extents in the screen's own pixels, as a DPI-aware
     * program like the stub sees them. */
    SetProcessDPIAware();
    n = GetEnvironmentVariableA("SFXDRIVER_SNAPSHOTS", snapshotFolder, sizeof snapshotFolder);
    if (n >= sizeof snapshotFolder) snapshotFolder[0] = 0;
    if (argc < 2) {
        fprintf(stderr, "usage: sfxdriver SCRIPT | sfxdriver -c COMMAND [-c COMMAND...]\n");
        return 2;
    }
    for (i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-c") == 0 && i + 1 < argc)
            runCommand(argv[++i]);
        else
            runScriptFile(argv[i]);
    }
    if (programRunning()) fail(2, "the script ended while the program was still running");
    finish(0);
    return 0;
}
