// The program itself on a virtual X display (Xvfb): a run from the command
// line shows its windows and the program stays; a hidden run shows none and
// ends; after a run from the command line, closing the boxes and choosing
// File > Exit with the keyboard ends the program with the run's status.

#include <gtest/gtest.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QProcess>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <vector>

#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/ferrywing/ftp_servers.h"
#include "tests/ferrywing/windows/virtual_display.h"

namespace {

using namespace ferrywing_test;

// A keyboard on the display: keys go in through the server's XTEST
// extension, as a user's keys do, to the window that was given the focus.
// (The display has no window manager, so the test gives the focus itself.)
class DisplayKeyboard {
 public:
  explicit DisplayKeyboard(const QString& display) : connection_(xcb_connect(qPrintable(display), nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &XTest());
    ready_ = xtest && xtest->present;
    minKeycode_ = setup->min_keycode;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (!map) {
      ready_ = false;
      return;
    }
    perKeycode_ = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
    std::free(map);
  }
  ~DisplayKeyboard() { xcb_disconnect(connection_); }
  DisplayKeyboard(const DisplayKeyboard&) = delete;
  DisplayKeyboard& operator=(const DisplayKeyboard&) = delete;

  bool ready() const { return ready_; }

  // A shown top-level window of that title other than `other`, if there is
  // one.
  std::optional<xcb_window_t> ShownWindow(const QString& title, xcb_window_t other = XCB_WINDOW_NONE) {
    std::optional<xcb_window_t> found;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      if (children[i] != other && Shown(children[i]) && Title(children[i]) == title) found = children[i];
    }
    std::free(tree);
    return found;
  }

  // Gives the window the focus and presses each chord in turn: its keys
  // down in order, then up in reverse ("Alt_L" and "f" together is {Alt_L, f}).
  void Press(xcb_window_t window, std::initializer_list<std::initializer_list<xcb_keysym_t>> chords) {
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    for (const auto& chord : chords) {
      std::vector<xcb_keycode_t> codes;
      for (xcb_keysym_t sym : chord) codes.push_back(Keycode(sym));
      for (xcb_keycode_t code : codes) FakeKey(XCB_KEY_PRESS, code);
      for (auto code = codes.rbegin(); code != codes.rend(); ++code) FakeKey(XCB_KEY_RELEASE, *code);
    }
    // A round trip: the server has taken every key when it answers.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  static constexpr xcb_keysym_t kReturn = 0xff0d;
  static constexpr xcb_keysym_t kEscape = 0xff1b;
  static constexpr xcb_keysym_t kAlt = 0xffe9;

 private:
  static xcb_extension_t& XTest() {
    static xcb_extension_t id = {"XTEST", 0};
    return id;
  }

  bool Shown(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return shown;
  }

  QString Title(xcb_window_t window) {
    xcb_get_property_reply_t* name = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    QString title;
    if (name) {
      title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                xcb_get_property_value_length(name));
    }
    std::free(name);
    return title;
  }

  xcb_keycode_t Keycode(xcb_keysym_t sym) const {
    for (size_t i = 0; i < keysyms_.size(); ++i) {
      if (keysyms_[i] == sym) return xcb_keycode_t(minKeycode_ + int(i) / perKeycode_);
    }
    ADD_FAILURE() << "no key on the display's keyboard gives keysym " << sym;
    return 0;
  }

  // The extension's FakeInput request (minor opcode 2), which the xcb
  // library has no header for here.
  void FakeKey(uint8_t type, xcb_keycode_t code) {
    struct {
      uint8_t major;
      uint8_t minor;
      uint16_t length;
      uint8_t type;
      uint8_t detail;
      uint8_t pad0[2];
      uint32_t time;
      xcb_window_t root;
      uint8_t pad1[8];
      int16_t rootX;
      int16_t rootY;
      uint8_t pad2[7];
      uint8_t deviceid;
    } request{};
    static_assert(sizeof(request) == 36);
    request.type = type;
    request.detail = code;
    request.root = root_;
    const xcb_protocol_request_t kind = {2, &XTest(), 2, 1};
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    xcb_send_request(connection_, 0, parts + 2, &kind);
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  bool ready_ = false;
  int minKeycode_ = 0;
  int perKeycode_ = 1;
  std::vector<xcb_keysym_t> keysyms_;
};

// The program on the display, with its settings in the test's folder.
void StartProgram(QProcess& program, const VirtualDisplay& x, const FerrywingFixture& f, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", x.display());
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("WAYLAND_DISPLAY");
  env.insert("XDG_CONFIG_HOME", f.folder.file("config"));
  program.setProcessEnvironment(env);
  program.start(FERRYWING_EXE, args);
}

QString ProjectWithOneFileSet(FerrywingFixture& f, const QString& log) {
  const QString file = f.MakeFile("in/a.tif");
  return f.WriteLines("project.fwf", {log, "True", "False", "<1:Scans>", "False", "False", "", "False", "",
                                      "<file>" + file + "</file>", "</1:Scans>"});
}

TEST(ProgramOnADisplay, ARunFromTheCommandLineShowsItsWindowsAndStays) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  FerrywingFixture f;
  const QString log = f.folder.file("run.log");
  QProcess program;
  StartProgram(program, x, f, {ProjectWithOneFileSet(f, log), "/run"});
  // The run ends with the finished dialog over the main window.
  QString windows;
  while (!windows.contains("\"Transfer Finished\"")) {
    ASSERT_FALSE(program.waitForFinished(100)) << program.readAllStandardError().toStdString();
    windows = x.WindowNames();
  }
  EXPECT_TRUE(windows.contains("\"Ferrywing - project\"")) << windows.toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
  EXPECT_TRUE(QFile::exists(log));
  program.terminate();
  program.waitForFinished(-1);
}

TEST(ProgramOnADisplay, AHiddenRunShowsNoWindowAndEnds) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  FerrywingFixture f;
  const QString log = f.folder.file("run.log");
  QProcess program;
  StartProgram(program, x, f, {ProjectWithOneFileSet(f, log), "/run", "/hide"});
  ASSERT_TRUE(program.waitForFinished(-1));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_TRUE(QFile::exists(log));
  EXPECT_FALSE(x.WindowNames().contains("Ferrywing"));
}

// What the user saw and what the program ended with, for a run from its
// command line that the user then ends with File > Exit.
struct EndedByExit {
  bool errorBox = false;
  bool finishedDialog = false;
  int exitCode = -1;
  QProcess::ExitStatus exitStatus = QProcess::CrashExit;
  QString standardError;
};

// Closes the error box (Enter) and the finished dialog (Escape) as they
// come, and once the finished dialog has come and gone chooses File > Exit
// (Alt+F, then E) on the main window until the program ends. A key that
// came before the window could take it is pressed again. The main window is
// titled "Ferrywing" too until its project is loaded, so a box is looked for
// only beside it once it bears the project's name.
EndedByExit RunAndExitByTheMenu(QProcess& program, DisplayKeyboard& keys) {
  EndedByExit seen;
  std::optional<xcb_window_t> main;
  while (!program.waitForFinished(100)) {
    if (!main) {
      main = keys.ShownWindow("Ferrywing - project");
    } else if (const auto box = keys.ShownWindow("Ferrywing", *main)) {
      seen.errorBox = true;
      keys.Press(*box, {{DisplayKeyboard::kReturn}});
    } else if (const auto finished = keys.ShownWindow("Transfer Finished")) {
      seen.finishedDialog = true;
      keys.Press(*finished, {{DisplayKeyboard::kEscape}});
    } else if (seen.finishedDialog) {
      keys.Press(*main, {{DisplayKeyboard::kAlt, 'f'}, {'e'}});
    }
  }
  seen.exitCode = program.exitCode();
  seen.exitStatus = program.exitStatus();
  seen.standardError = QString::fromUtf8(program.readAllStandardError());
  return seen;
}

// A run from the command line with the window: the status the program ends
// with after the user closed it is the run's, whether the transfer failed
// (a wrong password: error box, finished dialog, exit status 1) or worked.
TEST(ProgramOnADisplay, AfterFileExitTheStatusIsTheRunsFromTheCommandLine) {
  PureFtpd ftp;
  REQUIRE_PURE_FTPD(ftp);
  struct Case {
    const char* name;
    bool rightPassword;
    int exitCode;
  };
  for (const Case& c : {Case{"wrong password", false, 1}, Case{"right password", true, 0}}) {
    SCOPED_TRACE(c.name);
    VirtualDisplay x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    DisplayKeyboard keys(x.display());
    ASSERT_TRUE(keys.ready()) << "no XTEST on the virtual display";
    FerrywingFixture f;
    const QByteArray content = "the only copy\n";
    const QString file = f.MakeFile("in/report.txt", content);
    const QString remote = ftp.MakeFolder("display-exit");
    const QString log = f.folder.file("run.log");
    const QString project = f.WriteLines("project.fwf", {log,
                                                         "True",
                                                         "False",
                                                         "<1:S>",
                                                         "False",
                                                         "False",
                                                         "",
                                                         "False",
                                                         "",
                                                         "<file>" + file + "</file>",
                                                         "</1:S>",
                                                         "<2:FTPTransfer1>",
                                                         ftp.host,
                                                         ftp.user,
                                                         c.rightPassword ? ftp.password : ftp.password + "-wrong",
                                                         QString::number(ftp.port),
                                                         "<dir>",
                                                         remote,
                                                         "<fs>",
                                                         "S",
                                                         "</fs>",
                                                         "</dir>",
                                                         "</2:FTPTransfer1>"});
    QProcess program;
    StartProgram(program, x, f, {project, "/run"});
    const EndedByExit seen = RunAndExitByTheMenu(program, keys);

    EXPECT_EQ(seen.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(seen.exitCode, c.exitCode) << seen.standardError.toStdString();
    EXPECT_EQ(seen.errorBox, !c.rightPassword);
    EXPECT_TRUE(seen.finishedDialog);
    QFile arrived(ftp.Local(remote + "/report.txt"));
    EXPECT_EQ(arrived.exists(), c.rightPassword);
    if (c.rightPassword && arrived.open(QIODevice::ReadOnly)) {
      EXPECT_EQ(arrived.readAll(), content);
    }
    QFile runLog(log);
    ASSERT_TRUE(runLog.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(runLog.readAll()).contains("Failed: Connect.PASS"), !c.rightPassword);
    QDir(ftp.Local(remote)).removeRecursively();
  }
}

}  // namespace
