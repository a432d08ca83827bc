#pragma once
// An Xvfb server for one test, on a display number it picks itself, and what
// is shown on it.

#include <xcb/xcb.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>

namespace ferrywing_test {

class VirtualDisplay {
 public:
  // "-noreset": by default the server starts over whenever its last client
  // leaves and drops every connection still being set up, so a program
  // opening the display just as the test's own look at it ends would be
  // refused and run as if there were no display at all.
  VirtualDisplay() {
    server_.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    while (server_.state() != QProcess::NotRunning && !server_.canReadLine()) server_.waitForReadyRead(-1);
    const QByteArray number = server_.readLine().trimmed();
    if (!number.isEmpty()) display_ = ":" + QString::fromLatin1(number);
  }
  ~VirtualDisplay() {
    server_.kill();
    server_.waitForFinished(-1);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const QString& display() const { return display_; }

  // The names of the windows on the display.
  QString WindowNames() const {
    QProcess info;
    info.start("xwininfo", {"-display", display_, "-root", "-tree"});
    info.waitForFinished(-1);
    return QString::fromUtf8(info.readAllStandardOutput());
  }

  // The titles of the top-level windows shown now (mapped, not merely
  // made); the display has no window manager, so those are the root's
  // children.
  QStringList ShownTitles() const {
    QStringList titles;
    xcb_connection_t* connection = xcb_connect(qPrintable(display_), nullptr);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      return titles;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!shown) continue;
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        titles << (name ? QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                            xcb_get_property_value_length(name))
                        : QString());
        std::free(name);
      }
      std::free(tree);
    }
    xcb_disconnect(connection);
    return titles;
  }

 private:
  QProcess server_;
  QString display_;
};

}  // namespace ferrywing_test
