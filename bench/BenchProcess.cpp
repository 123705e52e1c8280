/*
 * Starts programs and measures them from outside: the time to show a window, to answer an input,
 * to settle or to end, and the processor time and memory used. WindowProgram holds the child
 * process and sends it faked input; XWatch tells when its windows paint, from damage events and
 * from the drawing requests that DrawingRecord collects on a thread of its own. StartToFirstPaint
 * has to come first, since it sets the process, the watch and the main window the measuring
 * methods work with. RunProcess stands apart and runs a command without a window to its end.
 */
#include "BenchProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include <xcb/damage.h>
#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "BenchTable.h"

namespace vandrel::bench {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// A repaint has ended when the window paints no more for this long.
constexpr double kPaintQuiet = 0.05;
// Nothing the table measures takes this long; a run that does has hung.
constexpr double kGiveUp = 120;
// A key whose window has not begun to repaint by then has been lost.
constexpr double kKeyGiveUp = 10;

// Creates the atom on the server when it is not there yet, and gives XCB_ATOM_NONE when no reply
// comes. Each call waits for the server's answer.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Gives at most the last 2000 bytes, with dots in front when the beginning was cut. A log that
// cannot be read gives an empty text, which fail() then leaves out.
std::string readLog(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    constexpr std::size_t kTail = 2000;
    return text.size() > kTail ? "..." + text.substr(text.size() - kTail) : text;
}

// A window manager holds the root window's substructure redirection; until
// one does, nothing on the display is measured as a person would see it.
void awaitWindowManager(const std::string& display)
{
    // Kept for the whole process, so that only the first program started waits for the window
    // manager.
    static bool seen = false;
    if (seen) {
        return;
    }
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto start = Clock::now();
    while (!seen) {
        const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        // The server lets one client at a time hold this redirection. An error therefore means
        // that a window manager has it, and is the answer waited for.
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &redirect));
        seen = error != nullptr;
        std::free(error);
        if (!seen) {
            const std::uint32_t none = 0;
            // The request went through, so we hold the redirection ourselves now. It has to be
            // given back before the pause, or the window manager starting up would be refused.
            xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &none);
            xcb_flush(c);
            if (secondsBetween(start, Clock::now()) > 5) {
                xcb_disconnect(c);
                FailRun("X display", "no window manager runs on " + display);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    xcb_disconnect(c);
}

/// The drawing requests every client sends to the display (the RECORD
/// extension), so that a window's first paint is told from the server
/// clearing it when it is mapped, which the damage of the window reports
/// too, before the program has drawn anything.
class DrawingRecord {
public:
    struct Drawing {
        Clock::time_point at;
        xcb_drawable_t drawable = 0;
    };

    explicit DrawingRecord(const std::string& display)
    {
        // Two connections are needed: the one that enables the context is taken up by the stream
        // of replies, so the other one has to set the context up and disable it.
        m_control = xcb_connect(display.c_str(), nullptr);
        m_data = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_control) || xcb_connection_has_error(m_data)) {
            FailRun("X display", "cannot connect to " + display);
        }
        const xcb_query_extension_reply_t* record
            = xcb_get_extension_data(m_control, &xcb_record_id);
        if (!record || !record->present) {
            FailRun("X display", "the display has no RECORD extension");
        }
        std::free(xcb_record_query_version_reply(
            m_control, xcb_record_query_version(m_control, 1, 13), nullptr));
        auto* shm = xcb_query_extension_reply(
            m_control, xcb_query_extension(m_control, 7, "MIT-SHM"), nullptr);
        // 0 stands for a display without shared memory, and then only the first of the two ranges
        // is handed over below.
        m_shm = shm && shm->present ? shm->major_opcode : 0;
        std::free(shm);
        // Every core request that draws (CopyArea to PutImage), and the
        // shared-memory image a toolkit's backing store is put with.
        xcb_record_range_t ranges[2] {};
        ranges[0].core_requests = { XCB_COPY_AREA, XCB_PUT_IMAGE };
        ranges[1].ext_requests.major = { m_shm, m_shm };
        ranges[1].ext_requests.minor = { kShmPutImage, kShmPutImage };
        // Only clients that connect after this point are recorded. The record must therefore stand
        // before the program opens the display, and our own connections stay out of it.
        const xcb_record_client_spec_t clients = XCB_RECORD_CS_FUTURE_CLIENTS;
        m_context = xcb_generate_id(m_control);
        // The checked form waits for the server's verdict, so that a refusal is found here and not
        // taken later for a program that draws nothing.
        xcb_generic_error_t* error = xcb_request_check(m_control,
            xcb_record_create_context_checked(
                m_control, m_context, 0, 1, m_shm ? 2 : 1, &clients, ranges));
        if (error) {
            std::free(error);
            FailRun("X display", "the RECORD extension refused a context");
        }
        const auto cookie = xcb_record_enable_context(m_data, m_context);
        xcb_flush(m_data);
        // The thread alone reads from m_data. It shares m_started and m_drawings with the callers,
        // under m_mutex.
        m_reader = std::thread([this, cookie] { read(cookie); });
        // Recorded from here on: the server has taken the context once the
        // first reply (its start) arrives.
        std::unique_lock lock(m_mutex);
        // The condition is tested before the wait too, so a first reply that came in the meantime
        // is not missed. The wait ends after five seconds at the latest.
        m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_started; });
    }

    ~DrawingRecord()
    {
        // Disabling the context makes the server end the stream with EndOfData, on which read()
        // returns; without it the join below would wait for good.
        xcb_record_disable_context(m_control, m_context);
        xcb_record_free_context(m_control, m_context);
        xcb_flush(m_control);
        // The reply itself does not matter. Once it is here, the server has worked through the two
        // requests sent before it.
        std::free(xcb_get_input_focus_reply(m_control, xcb_get_input_focus(m_control), nullptr));
        m_reader.join();
        // Closed after the join, since the reader uses this connection up to its last reply.
        xcb_disconnect(m_data);
        xcb_disconnect(m_control);
    }
    DrawingRecord(const DrawingRecord&) = delete;
    DrawingRecord& operator=(const DrawingRecord&) = delete;

    /// The drawings recorded since the last call.
    std::vector<Drawing> Take()
    {
        const std::lock_guard lock(m_mutex);
        // Moves the list out and leaves an empty one, so that a drawing is handed over once and
        // the reader is held up only briefly.
        return std::exchange(m_drawings, {});
    }

private:
    static constexpr std::uint16_t kShmPutImage = 3;
    // What a reply of the record carries (the protocol's categories).
    enum Category : std::uint8_t {
        // The values count up from 0 as the protocol's do, so the order of these names must not
        // change.
        FromServer,
        FromClient,
        ClientStarted,
        ClientDied,
        StartOfData,
        EndOfData
    };

    // Runs on m_reader. The single enable request is answered by many replies, so the same cookie
    // is asked again until EndOfData comes or the connection gives nothing more.
    void read(xcb_record_enable_context_cookie_t cookie)
    {
        for (;;) {
            xcb_record_enable_context_reply_t* reply
                = xcb_record_enable_context_reply(m_data, cookie, nullptr);
            if (!reply) {
                return;
            }
            // Taken before the lock, so that waiting for Take() to finish does not make the
            // drawing look later than it was.
            const Clock::time_point at = Clock::now();
            const bool last = reply->category == EndOfData;
            const std::uint8_t* request = xcb_record_enable_context_data(reply);
            const int length = xcb_record_enable_context_data_length(reply);
            {
                const std::lock_guard lock(m_mutex);
                if (reply->category == StartOfData) {
                    m_started = true;
                } else if (reply->category == FromClient && length >= 12) {
                    // The drawable drawn into: CopyArea names its source first.
                    const std::size_t at4 = request[0] == XCB_COPY_AREA ? 8 : 4;
                    // The 12 bytes asked for above cover both cases: the destination of a CopyArea
                    // starts at byte 8 and takes four, the drawable of the other requests starts
                    // at byte 4.
                    xcb_drawable_t drawable;
                    std::memcpy(&drawable, request + at4, sizeof drawable);
                    m_drawings.push_back({ at, drawable });
                }
            }
            m_changed.notify_all();
            std::free(reply);
            if (last) {
                return;
            }
        }
    }

    xcb_connection_t* m_control = nullptr;
    xcb_connection_t* m_data = nullptr;
    xcb_record_context_t m_context = 0;
    std::uint8_t m_shm = 0;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Set once by the reader when the stream begins; the constructor waits for it.
    bool m_started = false;
    std::vector<Drawing> m_drawings;
};

} // namespace

// An unset variable gives an empty name, which StartToFirstPaint() takes for no display at all.
std::string BenchDisplay()
{
    const char* d = std::getenv("VANDREL_BENCH_DISPLAY");
    return d ? d : "";
}

/// The display connection that sees the program's windows paint.
class XWatch {
public:
    // Main is the window being measured. Box is another framed window of the same program, such as
    // an error message, whose paint the waits for a result treat as a failure. Other is not
    // reported as a paint.
    enum class Kind { Main, Box, Other };
    // Carries its own time, because a paint may be handed over some milliseconds after it was
    // recorded and the measurements must not include that delay.
    struct Paint {
        Clock::time_point at;
        Kind kind = Kind::Other;
        xcb_window_t window = 0;
        std::string title;
    };

    XWatch(pid_t pid, std::string title)
        : m_pid(pid)
        , m_title(std::move(title))
    {
        m_c = xcb_connect(BenchDisplay().c_str(), nullptr);
        if (xcb_connection_has_error(m_c)) {
            FailRun("X display", "cannot connect to " + BenchDisplay());
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!damage || !damage->present) {
            FailRun("X display", "the display has no DAMAGE extension");
        }
        m_damageEvent = damage->first_event;
        // The extension wants its version agreed before its other requests are used.
        std::free(xcb_damage_query_version_reply(m_c,
            xcb_damage_query_version(m_c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        // Asks to be told of windows created directly under the root. Unlike the redirection, any
        // number of clients may ask for this, so it does not disturb the window manager.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_pidAtom = atom(m_c, "_NET_WM_PID");
        m_nameAtom = atom(m_c, "_NET_WM_NAME");
        m_utf8 = atom(m_c, "UTF8_STRING");
        m_typeAtom = atom(m_c, "_NET_WM_WINDOW_TYPE");
        m_dialogAtom = atom(m_c, "_NET_WM_WINDOW_TYPE_DIALOG");
        xcb_flush(m_c);
        // Comes last and returns once the record is running, so a finished XWatch means that the
        // program can be let go.
        m_record = std::make_unique<DrawingRecord>(BenchDisplay());
    }
    ~XWatch() { xcb_disconnect(m_c); }
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    /// The next paint of one of the program's windows, or nothing when
    /// `seconds` pass without one.
    std::optional<Paint> nextPaint(double seconds)
    {
        // A fixed end, so that events which are no paint of ours do not lengthen the wait.
        const Clock::time_point until = Clock::now()
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        for (;;) {
            // Events come before drawings, because a window's creation has to be known before a
            // drawing can be placed in it.
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                std::optional<Paint> p = handle(e);
                std::free(e);
                if (p) {
                    return p;
                }
            }
            if (std::optional<Paint> p = firstDrawing()) {
                return p;
            }
            // Tested after both sources have been looked at, so a wait of 0 still hands over what
            // has already arrived. drainPaints() relies on this.
            const double left = secondsBetween(Clock::now(), until);
            if (left <= 0) {
                return std::nullopt;
            }
            // Drawings arrive on a connection of their own: looked at every
            // few milliseconds (each carries the time it was recorded).
            pollfd fd { xcb_get_file_descriptor(m_c), POLLIN, 0 };
            ::poll(&fd, 1, std::min(static_cast<int>(left * 1000) + 1, kDrawingLookMs));
            if (xcb_connection_has_error(m_c)) {
                FailRun("X display", "the connection to " + BenchDisplay() + " broke");
            }
        }
    }

    xcb_connection_t* connection() const { return m_c; }
    xcb_window_t root() const { return m_root; }

private:
    // kind stays empty until the window first draws, since a program may set title and type after
    // creating the window. Once found, it is kept.
    struct Window {
        std::optional<Kind> kind;
        std::string title;
        bool drawn = false; ///< its program has sent a drawing into it
    };

    // The longest pause in milliseconds between two looks at the record; an X event ends it
    // sooner.
    static constexpr int kDrawingLookMs = 2;
    // Seconds for which a drawing that fits no watched window is kept and tried again.
    static constexpr double kUnplacedFor = 2;

    /// The first drawing of the program into one of its windows since the
    /// last look, as a paint at the time it was recorded.
    std::optional<Paint> firstDrawing()
    {
        std::optional<Paint> first;
        // A drawing may come on the record's connection before the window's
        // creation comes on ours: it is looked at again for a while.
        std::vector<DrawingRecord::Drawing> drawings = std::exchange(m_unplaced, {});
        // Appended behind those kept from earlier looks, so the list stays in the order of
        // recording and the first match is the earliest.
        for (const DrawingRecord::Drawing& d : m_record->Take()) {
            drawings.push_back(d);
        }
        const Clock::time_point now = Clock::now();
        for (const DrawingRecord::Drawing& d : drawings) {
            const xcb_window_t top = topLevelOf(d.drawable);
            // A drawing that belongs nowhere comes back as 0, which is no window's number and so
            // is not found here.
            auto it = m_windows.find(top);
            if (it == m_windows.end()) {
                if (secondsBetween(d.at, now) < kUnplacedFor) {
                    m_unplaced.push_back(d);
                }
                continue;
            }
            // Only a window's first drawing is reported from the record; its later paints are told
            // by damage events.
            if (it->second.drawn) {
                continue;
            }
            if (!it->second.kind) {
                it->second.kind = classify(top, it->second.title);
            }
            if (*it->second.kind == Kind::Other) {
                continue;
            }
            // Set for each window reached here, also when another one's drawing is the paint
            // returned: from now on handle() lets its damage through.
            it->second.drawn = true;
            if (!first) {
                first = Paint { d.at, *it->second.kind, top, it->second.title };
            }
        }
        return first;
    }

    /// The watched window a drawable belongs to (itself, or the one it lies
    /// in); 0 for a pixmap or a window of no watched one.
    xcb_window_t topLevelOf(xcb_drawable_t drawable)
    {
        // Answers are kept, the zeros included, because every step up the window tree costs a
        // round trip to the server.
        if (const auto known = m_topLevels.find(drawable); known != m_topLevels.end()) {
            return known->second;
        }
        xcb_window_t w = drawable;
        xcb_window_t found = 0;
        while (w != 0 && w != m_root) {
            // The nearest watched window is taken, so a drawing counts for the program's own
            // window and not for a frame the window manager has put around it.
            if (m_windows.count(w)) {
                found = w;
                break;
            }
            auto* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr);
            // A pixmap has no place in the window tree, so the query fails and the drawable is
            // noted as 0.
            if (!tree) {
                break;
            }
            w = tree->parent;
            std::free(tree);
        }
        m_topLevels[drawable] = found;
        return found;
    }

    std::optional<Paint> handle(xcb_generic_event_t* e)
    {
        // The top bit only marks events that another client sent, and is taken off before
        // comparing.
        const int type = e->response_type & 0x7F;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* create = reinterpret_cast<xcb_create_notify_event_t*>(e);
            const xcb_damage_damage_t d = xcb_generate_id(m_c);
            // At this level the server reports a window once, when its damage stops being empty,
            // and then keeps silent until the damage is subtracted.
            xcb_damage_create(m_c, d, create->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            m_damages[create->window] = d;
            m_windows[create->window] = {};
            // A drawable placed in no window may lie in this one.
            std::erase_if(m_topLevels, [](const auto& known) { return known.second == 0; });
            xcb_flush(m_c);
        } else if (type == m_damageEvent + XCB_DAMAGE_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            const Clock::time_point at = Clock::now();
            // Empties the damage so that the next paint is reported again. This is done before the
            // tests below, because a window left out now may count later.
            xcb_damage_subtract(m_c, notify->damage, XCB_NONE, XCB_NONE);
            xcb_flush(m_c);
            auto it = m_windows.find(notify->drawable);
            if (it == m_windows.end() || !it->second.drawn) {
                // Not drawn into by its program yet: the server clearing
                // the window as it is mapped.
                return std::nullopt;
            }
            if (!it->second.kind) {
                it->second.kind = classify(notify->drawable, it->second.title);
            }
            if (*it->second.kind != Kind::Other) {
                return Paint { at, *it->second.kind, notify->drawable, it->second.title };
            }
        }
        return std::nullopt;
    }

    // Ours when its process is the one started; the main window when it is
    // titled as asked and no dialog; any other of its windows that paints
    // is a box.
    Kind classify(xcb_window_t w, std::string& title)
    {
        // A window without the property gives a reply of length 0 and counts as not ours, like a
        // window that has gone.
        auto* pid = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, w, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = pid && xcb_get_property_value_length(pid) == 4
            && *static_cast<std::uint32_t*>(xcb_get_property_value(pid))
                == static_cast<std::uint32_t>(m_pid);
        std::free(pid);
        // A popup (a calendar, a menu) takes no part in what is measured;
        // a box is a window the window manager frames.
        auto* attributes
            = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        const bool popup = attributes && attributes->override_redirect;
        std::free(attributes);
        if (!ours || popup) {
            return Kind::Other;
        }
        // The 256 counts units of four bytes, so up to 1024 bytes of the title are read.
        auto* name = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, w, m_nameAtom, m_utf8, 0, 256), nullptr);
        if (name) {
            title.assign(static_cast<const char*>(xcb_get_property_value(name)),
                static_cast<std::size_t>(xcb_get_property_value_length(name)));
        }
        std::free(name);
        auto* kind = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, w, m_typeAtom, XCB_ATOM_ATOM, 0, 8), nullptr);
        bool dialog = false;
        if (kind) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(kind));
            // The length is in bytes and an atom takes four. A window may name several types, and
            // a dialog anywhere among them is enough.
            for (int i = 0; i < xcb_get_property_value_length(kind) / 4; ++i) {
                dialog = dialog || atoms[i] == m_dialogAtom;
            }
        }
        std::free(kind);
        // A window that belongs to another one counts as a dialog even when it names no type.
        auto* transient = xcb_get_property_reply(m_c,
            xcb_get_property(m_c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
        dialog = dialog || (transient && xcb_get_property_value_length(transient) > 0);
        std::free(transient);
        // The title has to match in full. A main window titled otherwise is a Box, and
        // StartToFirstPaint() fails on its paint.
        return !dialog && title == m_title ? Kind::Main : Kind::Box;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    pid_t m_pid;
    std::string m_title;
    std::uint8_t m_damageEvent = 0;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_nameAtom = 0;
    xcb_atom_t m_utf8 = 0;
    xcb_atom_t m_typeAtom = 0;
    xcb_atom_t m_dialogAtom = 0;
    std::map<xcb_window_t, xcb_damage_damage_t> m_damages;
    // Filled by handle() as windows are created under the root. Windows older than the watch are
    // not in it, so their paints do not count.
    std::map<xcb_window_t, Window> m_windows;
    std::map<xcb_drawable_t, xcb_window_t> m_topLevels;
    std::vector<DrawingRecord::Drawing> m_unplaced;
    std::unique_ptr<DrawingRecord> m_record;
};

// Only keeps what is to be run; the process starts in StartToFirstPaint().
WindowProgram::WindowProgram(std::string program, std::vector<std::string> args, std::string folder,
    std::string title, RowsBand band)
    : m_program(std::move(program))
    , m_args(std::move(args))
    , m_folder(std::move(folder))
    , m_title(std::move(title))
    , m_band(band)
{
}

// Methods that have already reaped the process set m_pid to -1, so a number above 0 is a child
// still to be ended. Waiting after the kill keeps it from staying behind as a zombie.
WindowProgram::~WindowProgram()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_log.empty()) {
        std::error_code ec;
        fs::remove(m_log, ec);
    }
}

// Ends the program before reporting, and forgets its number so that the destructor does not signal
// it again. Callers count on not coming back from here: KeyToPaint() and movePointer() go on to
// use the value whose absence they report.
void WindowProgram::fail(const std::string& message)
{
    std::string text = message;
    const std::string log = readLog(m_log);
    if (!log.empty()) {
        text += "\nits output:\n" + log;
    }
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    FailRun(fs::path(m_program).filename().string() + " in " + m_folder, text);
}

// Forks the program, holds it at a pipe until the watch stands, and then lets it go and times it.
// Without a band the result is the first drawing into the main window; with one it is the last
// paint taken in before rows of text were found there.
double WindowProgram::StartToFirstPaint()
{
    if (BenchDisplay().empty()) {
        FailRun(m_program, "no X display (bench/run starts one with a window manager)");
    }
    awaitWindowManager(BenchDisplay());
    char logName[] = "/tmp/vandrel-bench-log-XXXXXX";
    // Replaces the X's in logName by the name it chose and opens the file. fail() quotes the log
    // from there and the destructor removes it.
    const int logFd = ::mkstemp(logName);
    if (logFd < 0) {
        FailRun(m_program, "cannot make a log file");
    }
    m_log = logName;
    std::vector<char*> argv;
    argv.push_back(m_program.data());
    for (auto& a : m_args) {
        argv.push_back(a.data());
    }
    // execv() finds the end of the arguments by this null pointer. The others point into m_program
    // and m_args, which must not change before the fork.
    argv.push_back(nullptr);
    const std::string display = BenchDisplay();

    // The watch must see the window created, so it exists before the process.
    int ready[2];
    if (::pipe(ready) != 0) {
        FailRun(m_program, "cannot make a pipe");
    }
    // The watch needs the process's number and the process needs the watch, so the child is made
    // first and blocks in read() until the parent writes its byte.
    m_pid = ::fork();
    if (m_pid == 0) {
        char go = 0;
        ::close(ready[1]);
        [[maybe_unused]] const auto n = ::read(ready[0], &go, 1);
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Leaves with _exit(), so that the exit handlers and unwritten buffers copied from the
        // parent are not run or written a second time.
        if (::chdir(m_folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ready[0]);
    ::close(logFd);
    m_watch = std::make_unique<XWatch>(m_pid, m_title);
    // The clock starts just before the byte is sent: loading the program is in the time, the fork
    // and the setting up of the watch are not.
    const auto started = Clock::now();
    [[maybe_unused]] const auto n = ::write(ready[1], "g", 1);
    ::close(ready[1]);
    // Called when a look has brought no paint that counts, to end the run if the program has
    // exited or hangs. waitpid() has reaped it by then, so its number is cleared before fail()
    // could signal it.
    const auto alive = [&] {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            fail("it ended before its window painted (status " + std::to_string(status) + ")");
        }
        if (secondsBetween(started, Clock::now()) > kGiveUp) {
            fail("its window did not show rows in " + std::to_string(static_cast<int>(kGiveUp))
                + " s");
        }
    };
    for (;;) {
        // Short looks let an early exit be noticed soon. They do not coarsen the result, which
        // uses the time the paint itself carries.
        std::optional<XWatch::Paint> p = m_watch->nextPaint(0.1);
        if (p && p->kind == XWatch::Kind::Main) {
            m_mainWindow = p->window;
            m_firstDrawing = secondsBetween(started, p->at);
            break;
        }
        if (p && p->kind == XWatch::Kind::Box) {
            fail("it showed a box titled '" + p->title + "' instead of its window");
        }
        alive();
    }
    // An empty band means that there are no rows to wait for.
    if (m_band.bottom <= m_band.top) {
        return m_firstDrawing;
    }
    // The paints go on until one of them has put rows of text in the band:
    // whatever the window showed before (an empty grid) was not the data.
    Clock::time_point last = started
        + std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(m_firstDrawing));
    for (;;) {
        // Grabbed before waiting for more, since the paints taken in so far may already have
        // brought the rows. After that it is grabbed once for each batch of paints.
        if (ShowsRows(grabBand(), WindowSize().first)) {
            return secondsBetween(started, last);
        }
        while (!drainPaints(&last, 0.1)) {
            alive();
        }
    }
}

bool ShowsRows(const std::vector<std::uint8_t>& image, int width)
{
    // A scan line through a row of text crosses from light to dark and back
    // at every stroke; one through an empty grid only at its lines, if its
    // lines are dark at all.
    constexpr int kStrokesOfText = 16;
    // Counted over the whole band; the lines need not lie next to each other.
    constexpr int kLinesOfText = 15;
    // WindowSize() gives 0 for a window that has gone, and with a stride of 0 the loop below would
    // not move on.
    if (width <= 0) {
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    int textLines = 0;
    // Takes four bytes a pixel and no padding between the lines; an incomplete line at the end is
    // left out.
    for (std::size_t row = 0; row + stride <= image.size(); row += stride) {
        int crossings = 0;
        // Each line starts as light. A stroke inside it then gives two crossings, in and out, so
        // eight strokes reach the 16 asked for.
        bool dark = false;
        for (std::size_t x = row; x < row + stride; x += 4) {
            // Blue, green, red: the server's order for a 24-bit screen.
            const int luma = (image[x + 2] * 299 + image[x + 1] * 587 + image[x] * 114) / 1000;
            // The weights add up to 1000, so luma runs from 0 to 255. White gives 255 and is
            // light; pure red gives 76 and is dark.
            const bool d = luma < 110;
            crossings += d != dark ? 1 : 0;
            dark = d;
        }
        textLines += crossings >= kStrokesOfText ? 1 : 0;
    }
    return textLines >= kLinesOfText;
}

std::vector<std::uint8_t> WindowProgram::grabBand() const
{
    xcb_connection_t* c = m_watch->connection();
    const auto [width, height] = WindowSize();
    const int top = std::clamp(static_cast<int>(m_band.top * height), 0, height);
    // Clamped from below by top, so that the height asked for cannot turn negative.
    const int bottom = std::clamp(static_cast<int>(m_band.bottom * height), top, height);
    auto* image = xcb_get_image_reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_mainWindow, 0, static_cast<std::int16_t>(top),
            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(bottom - top), ~0U),
        nullptr);
    std::vector<std::uint8_t> bytes;
    if (image) {
        const std::uint8_t* data = xcb_get_image_data(image);
        bytes.assign(data, data + xcb_get_image_data_length(image));
    }
    std::free(image);
    return bytes;
}

// Waits up to `wait` seconds for a first paint, then takes what has already arrived without
// waiting further. *last gets the latest paint's time and is left untouched when there was none,
// so callers read it only after true.
bool WindowProgram::drainPaints(Clock::time_point* last, double wait)
{
    bool any = false;
    while (std::optional<XWatch::Paint> p = m_watch->nextPaint(any ? 0 : wait)) {
        if (p->kind == XWatch::Kind::Box) {
            fail("it showed a box titled '" + p->title + "'");
        }
        *last = p->at;
        any = true;
    }
    return any;
}

// Asked of the server each time, so a window resized in the meantime is measured as it is now. A
// window that has gone gives 0 by 0.
std::pair<int, int> WindowProgram::WindowSize() const
{
    xcb_connection_t* c = m_watch->connection();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, m_mainWindow), nullptr);
    const std::pair<int, int> size
        = geometry ? std::pair<int, int>(geometry->width, geometry->height) : std::pair(0, 0);
    std::free(geometry);
    return size;
}

namespace {

// Gives the lowest key code that carries the symbol in one of its columns, or 0 when there is
// none; real key codes start at 8.
xcb_keycode_t keycodeFor(xcb_connection_t* c, xcb_keysym_t sym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* map = xcb_get_keyboard_mapping_reply(c,
        xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    xcb_keycode_t found = 0;
    if (map) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && !found; ++k) {
            for (int j = 0; j < map->keysyms_per_keycode; ++j) {
                // The table has one row for each key code: with 7 symbols a row, the second symbol
                // of the third key is at 2 * 7 + 1 = 15.
                if (syms[k * map->keysyms_per_keycode + j] == sym) {
                    found = static_cast<xcb_keycode_t>(setup->min_keycode + k);
                    break;
                }
            }
        }
    }
    std::free(map);
    return found;
}

xcb_keysym_t keysymFor(const std::string& key)
{
    static const std::map<std::string, xcb_keysym_t> kKeys {
        { "Home", 0xff50 },
        { "Up", 0xff52 },
        { "Down", 0xff54 },
        { "Page_Up", 0xff55 },
        { "Page_Down", 0xff56 },
        { "End", 0xff57 },
        { "Control_L", 0xffe3 },
        { "Tab", 0xff09 },
        { "F3", 0xffc0 },
        { "Return", 0xff0d },
        { "Escape", 0xff1b },
    };
    // For these characters the X symbol has the value of the ASCII code, so they need no entry in
    // the table.
    if (key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9'))) {
        return static_cast<xcb_keysym_t>(key[0]);
    }
    const auto it = kKeys.find(key);
    return it == kKeys.end() ? 0 : it->second;
}

} // namespace

// Gives the window pointer and keyboard, then takes in paints until 0.3 s pass without one, so
// that what the focus changes on the screen is not counted for the first key.
void WindowProgram::Focus()
{
    xcb_connection_t* c = m_watch->connection();
    // Move the pointer over the window too: a window manager that focuses
    // under the pointer would otherwise take the keyboard back.
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, m_mainWindow), nullptr);
    if (geometry) {
        // Faked motion is given in the root's coordinates, so the middle of the window is
        // translated first.
        auto* translated = xcb_translate_coordinates_reply(c,
            xcb_translate_coordinates(c, m_mainWindow, m_watch->root(),
                static_cast<std::int16_t>(geometry->width / 2),
                static_cast<std::int16_t>(geometry->height / 2)),
            nullptr);
        if (translated) {
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_watch->root(),
                translated->dst_x, translated->dst_y, 0);
        }
        std::free(translated);
    }
    std::free(geometry);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, m_mainWindow, XCB_CURRENT_TIME);
    xcb_flush(c);
    while (std::optional<XWatch::Paint> p = m_watch->nextPaint(0.3)) {
        if (p->kind == XWatch::Kind::Box) {
            fail("it showed a box titled '" + p->title + "'");
        }
    }
}

// Times from the key to the last paint of the burst it sets off. The quiet that ends the burst is
// not counted. When mustPaint is false, a key that changes nothing gives 0 and does not end the
// run.
double WindowProgram::KeyToPaint(const std::string& key, bool control, bool mustPaint)
{
    xcb_connection_t* c = m_watch->connection();
    const xcb_keycode_t code = keycodeFor(c, keysymFor(key));
    const xcb_keycode_t ctrl = keycodeFor(c, keysymFor("Control_L"));
    if (!code || !ctrl) {
        FailRun("X display", "no key code for " + key);
    }
    // Whatever was still painting before the key is not the key's.
    while (m_watch->nextPaint(kPaintQuiet)) { }
    // Control goes down before the key and comes up after it, so that the program sees the two
    // together.
    if (control) {
        xcb_test_fake_input(c, XCB_KEY_PRESS, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    const auto sent = Clock::now();
    xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (control) {
        xcb_test_fake_input(c, XCB_KEY_RELEASE, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_flush(c);
    std::optional<Clock::time_point> painted;
    for (;;) {
        // Waits 10 s for the first paint when one must come and 0.2 s when not, then 0.05 s for
        // each further one. With paints 30 and 60 ms after the key, the loop ends at about 110 ms
        // and the result is 60 ms.
        std::optional<XWatch::Paint> p = m_watch->nextPaint(painted ? kPaintQuiet
                : mustPaint                                         ? kKeyGiveUp
                                                                    : kPaintQuiet * 4);
        if (!p) {
            break;
        }
        if (p->kind == XWatch::Kind::Box) {
            fail("it showed a box titled '" + p->title + "' after " + key);
        }
        painted = p->at;
    }
    if (!painted) {
        if (!mustPaint) {
            return 0;
        }
        fail("its window did not repaint after " + key);
    }
    return secondsBetween(sent, *painted);
}

// Sends the key without waiting for a paint. The moment goes into m_sent, from which
// ActToSettled() and ActToBandChange() count when this is called inside their act.
void WindowProgram::SendKey(const std::string& key, bool control)
{
    xcb_connection_t* c = m_watch->connection();
    const xcb_keycode_t code = keycodeFor(c, keysymFor(key));
    const xcb_keycode_t ctrl = keycodeFor(c, keysymFor("Control_L"));
    if (!code || !ctrl) {
        FailRun("X display", "no key code for " + key);
    }
    m_sent = Clock::now();
    if (control) {
        xcb_test_fake_input(c, XCB_KEY_PRESS, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (control) {
        xcb_test_fake_input(c, XCB_KEY_RELEASE, ctrl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_flush(c);
}

// Every key sets m_sent anew, so a time measured around this counts from the last character. The
// text is taken byte by byte and should hold only lower-case letters and digits.
void WindowProgram::Type(const std::string& text)
{
    for (const char ch : text) {
        SendKey(std::string(1, ch));
    }
}

// x and y are shares of the window's size, so 0.5 and 0.5 mean its middle. The motion is not
// flushed here; Click() and Wheel() send it off together with their buttons.
void WindowProgram::movePointer(double x, double y)
{
    xcb_connection_t* c = m_watch->connection();
    const auto [width, height] = WindowSize();
    auto* at = xcb_translate_coordinates_reply(c,
        xcb_translate_coordinates(c, m_mainWindow, m_watch->root(),
            static_cast<std::int16_t>(x * width), static_cast<std::int16_t>(y * height)),
        nullptr);
    if (!at) {
        fail("its window has gone");
    }
    xcb_test_fake_input(
        c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_watch->root(), at->dst_x, at->dst_y, 0);
    std::free(at);
}

void WindowProgram::Click(double x, double y)
{
    xcb_connection_t* c = m_watch->connection();
    // Comes first because it may sleep and sets m_sent afterwards, which keeps the sleep out of
    // the time measured. Moving the pointer is therefore part of that time.
    apartFromLastClick();
    movePointer(x, y);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    m_lastClick = Clock::now();
}

void WindowProgram::apartFromLastClick()
{
    // A click soon after the last one is a double click, which a title or
    // a check box takes for something else than a second click: a person
    // waits between them, and the wait is not the program's.
    constexpr double kDoubleClick = 0.6;
    // A click 0.2 s after the last one is held back for another 0.4 s; one after a second goes out
    // at once.
    const double since = secondsBetween(m_lastClick, Clock::now());
    if (since < kDoubleClick) {
        std::this_thread::sleep_for(std::chrono::duration<double>(kDoubleClick - since));
    }
    m_sent = Clock::now();
}

// Positive notches turn down and negative ones up; with 0 only the pointer moves.
void WindowProgram::Wheel(double x, double y, int notches)
{
    xcb_connection_t* c = m_watch->connection();
    movePointer(x, y);
    // Buttons 4 and 5 are the wheel's turns up and down.
    const std::uint8_t button = notches > 0 ? 5 : 4;
    // Set after the pointer has been placed, which waits for answers from the server that are no
    // part of the turn.
    m_sent = Clock::now();
    // The X server knows no amount of turning: each notch is one press and release of the wheel's
    // button.
    for (int i = 0; i < std::abs(notches); ++i) {
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_flush(c);
}

// Runs act and waits until the program has come to rest. The result runs from m_sent to the last
// paint before that, so the rest itself is not in it; an act that paints nothing gives 0.
double WindowProgram::ActToSettled(const std::function<void()>& act)
{
    // Settled: two looks in a row of this long with no paint and less
    // processor time than a look at the ledger for changes costs.
    constexpr double kLook = 0.1;
    constexpr double kIdleCpu = 0.003;
    while (m_watch->nextPaint(kPaintQuiet)) { }
    // Holds for an act that sends no input of its own. SendKey(), Click() and Wheel() set it
    // again, which is why it is read back only after act().
    m_sent = Clock::now();
    act();
    const auto sent = m_sent;
    std::optional<Clock::time_point> painted;
    int quiet = 0;
    while (quiet < 2) {
        const double cpu = CpuSeconds();
        const auto lookEnd = Clock::now()
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kLook));
        bool paintedNow = false;
        // drainPaints() comes back early when something was painted, so it is called again until
        // the look has had its full length. Otherwise the processor time would be compared over a
        // shorter stretch.
        for (double left = kLook; left > 0; left = secondsBetween(Clock::now(), lookEnd)) {
            Clock::time_point at;
            if (drainPaints(&at, left)) {
                painted = at;
                paintedNow = true;
            }
        }
        // Both signs are needed, since a program may still be computing for its next paint. 3 ms
        // in a look of 100 ms is 3 % of one processor; anything above, or a paint, starts the
        // count again.
        quiet = !paintedNow && CpuSeconds() - cpu < kIdleCpu ? quiet + 1 : 0;
        if (secondsBetween(sent, Clock::now()) > kGiveUp) {
            fail("it did not settle in " + std::to_string(static_cast<int>(kGiveUp)) + " s");
        }
    }
    return painted ? secondsBetween(sent, *painted) : 0;
}

// Gives the time to the first paint after which at least `lines` pixel lines of the band differ
// from before, or -1 when giveUp seconds pass without it. It does not wait for later paints, as
// ActToSettled() does.
double WindowProgram::ActToBandChange(const std::function<void()>& act, int lines, double giveUp)
{
    const std::vector<std::uint8_t> before = grabBand();
    const std::size_t stride = static_cast<std::size_t>(WindowSize().first) * 4;
    m_sent = Clock::now();
    act();
    const auto sent = m_sent;
    while (secondsBetween(sent, Clock::now()) < giveUp) {
        Clock::time_point at;
        // Looks for 0.1 s at most, and for less when giveUp is nearer.
        if (!drainPaints(&at, std::min(0.1, giveUp - secondsBetween(sent, Clock::now())))) {
            continue;
        }
        const std::vector<std::uint8_t> now = grabBand();
        int changed = 0;
        // Goes only as far as both images reach, so a band that has shrunk, or an image the server
        // refused, is not read past its end.
        for (std::size_t row = 0; row + stride <= std::min(now.size(), before.size());
             row += stride) {
            changed += std::memcmp(&now[row], &before[row], stride) != 0 ? 1 : 0;
        }
        if (changed >= lines) {
            return secondsBetween(sent, at);
        }
    }
    return -1;
}

double WindowProgram::CpuSeconds() const
{
    // Every thread's own run time in nanoseconds (the process's ticks in
    // /proc/<pid>/stat are 10 ms coarse).
    double seconds = 0;
    // With the error code, a process that has gone gives no tasks and a sum of 0 instead of an
    // exception.
    std::error_code ec;
    for (const auto& task :
        fs::directory_iterator("/proc/" + std::to_string(m_pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        // The first number in the file is the time spent running. A thread that ended after it was
        // listed leaves nothing to read and is skipped.
        if (stat >> ns) {
            seconds += ns / 1e9;
        }
    }
    return seconds;
}

// Returns after three rounds in a row in which the process used no tick of processor time, or when
// maxSeconds are over; the caller is not told which of the two it was.
void WindowProgram::WaitIdle(double maxSeconds)
{
    // Processor time used, from /proc/<pid>/stat's utime and stime.
    const auto used = [this] {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The program's name stands in parentheses and may hold spaces and parentheses itself, so
        // the fields are counted from the last one.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) {
            return -1L;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string skip;
        // The first field read here is the state, the third of the line. Skipping eleven, the
        // third to the thirteenth, leaves utime and stime, the fourteenth and fifteenth.
        for (int i = 0; i < 11; ++i) {
            fields >> skip;
        }
        long utime = 0;
        long stime = 0;
        fields >> utime >> stime;
        return utime + stime;
    };
    const auto start = Clock::now();
    long before = used();
    int quiet = 0;
    while (quiet < 3 && secondsBetween(start, Clock::now()) < maxSeconds) {
        // With a window, the 0.1 s that nextPaint() waits in vain serve as the pause of the round.
        // Taking the paints here also keeps them out of the next measurement.
        if (m_watch) {
            while (std::optional<XWatch::Paint> p = m_watch->nextPaint(0.1)) {
                if (p->kind == XWatch::Kind::Box) {
                    fail("it showed a box titled '" + p->title + "'");
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const long now = used();
        // For a process that has gone used() gives -1 each time, which counts as quiet, so the
        // wait ends then too.
        quiet = now == before ? quiet + 1 : 0;
        before = now;
    }
}

double WindowProgram::ResidentMegabytes() const
{
    return statusMegabytes("VmRSS:");
}

// Looks for the field by its key with the colon, as it stands in the file; the value behind it is
// in kB. A missing field or process gives 0.
double WindowProgram::statusMegabytes(const char* field) const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return 0;
}

double WindowProgram::Stop()
{
    // Its own peak since it began (VmHWM): the peak wait4 would tell counts
    // the benchmark's pages the child held between fork and exec.
    const double peak = statusMegabytes("VmHWM:");
    // Follows the reading of the peak, because the status of an ended process no longer has its
    // memory fields.
    EndAfter(SIGTERM);
    return peak;
}

// Sends the signal and looks every millisecond whether the process has ended, so the time is exact
// to about that much. After 10 s the run fails, and fail() kills the process.
double WindowProgram::EndAfter(int signal)
{
    const auto start = Clock::now();
    ::kill(m_pid, signal);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (secondsBetween(start, Clock::now()) > 10) {
            fail("it did not end within 10 s of signal " + std::to_string(signal));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reaped by waitpid(): the number may soon belong to another process, which the destructor
    // must not kill.
    m_pid = -1;
    return secondsBetween(start, Clock::now());
}

// Runs the command under a launcher that reports peak memory and exit status through a pipe, and
// waits for its end. Standard output goes to the file named, or nowhere when the name is empty;
// error output is dropped.
ProcessRun RunProcess(const std::vector<std::string>& args, const std::string& output)
{
    int report[2];
    if (::pipe(report) != 0) {
        FailRun(args.front(), "cannot make a pipe");
    }
    // The launcher gets the number of the pipe's writing end as its first argument. The descriptor
    // stays open across execv(), because pipe() does not mark it to be closed.
    std::vector<std::string> all { VANDREL_BENCH_PEAK, std::to_string(report[1]) };
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    // The pointers are taken once the list is complete; adding a string afterwards could move the
    // others and leave the pointers dangling.
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Taken before the fork, so the time includes the fork and the launcher, the same for each
    // command compared.
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        const int out = ::open(
            output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(report[1]);
    ProcessRun run;
    int launcher = 0;
    ::waitpid(pid, &launcher, 0);
    run.seconds = secondsBetween(start, Clock::now());
    char text[64] = {};
    // The short report waits in the pipe's buffer until the launcher has ended. As our writing end
    // is closed, a launcher that wrote nothing gives an end of file here and not an endless wait.
    const ssize_t n = ::read(report[0], text, sizeof text - 1);
    ::close(report[0]);
    long kb = 0;
    // Both numbers must be there, or the launcher itself did not do its work. A command that ran
    // and failed is not an error here: its status goes to the caller, as AddImportRows() checks.
    if (n <= 0 || std::sscanf(text, "%ld %d", &kb, &run.status) != 2) {
        FailRun(args.front(), "the peak-memory launcher told nothing");
    }
    run.peakMegabytes = static_cast<double>(kb) / 1024.0;
    return run;
}

} // namespace vandrel::bench
