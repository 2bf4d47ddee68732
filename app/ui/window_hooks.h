#pragma once

#include <QtGlobal>

class QAbstractAnimation;
class QObject;
class QWidget;

// What the kit asks of the windows it serves. The kit does not know the main window, the PIN
// dialog or the frame dialogs as types: each window implements the small interfaces below for
// the members it has, and the kit finds them with dynamic_cast at the moment it needs them.
// A window that lacks an interface simply lacks that member; every caller handles the absence.
namespace velkano::ui {

// A window whose visible surface is a card (the PIN dialog's `card`).
class CardHost {
 public:
  virtual ~CardHost() = default;
  virtual QWidget* card() const = 0;
};

// A window whose visible surface is a container (the card of a frame dialog or of an alert).
class ContainerHost {
 public:
  virtual ~ContainerHost() = default;
  virtual QWidget* container() const = 0;
};

// A card dialog's transparent host over its whole window, on which controls inside the card open
// their popups (the filled select's list).
class OverlayHost {
 public:
  virtual ~OverlayHost() = default;
  virtual QWidget* overlay_widget() const = 0;
};

// The main window: its central widget `MainContainer`.
class CentralWidgetHost {
 public:
  virtual ~CentralWidgetHost() = default;
  virtual QWidget* central_widget() const = 0;
};

// Operations the title bar calls on its window.
class RefreshRequestTarget {
 public:
  virtual ~RefreshRequestTarget() = default;
  virtual void request_refresh() = 0;
};

class DataRefreshTarget {
 public:
  virtual ~DataRefreshTarget() = default;
  virtual void refresh_data(bool silent, bool force) = 0;
};

class SettingsTarget {
 public:
  virtual ~SettingsTarget() = default;
  virtual void open_settings() = 0;
};

class ThemeToggleTarget {
 public:
  virtual ~ThemeToggleTarget() = default;
  virtual void toggle_theme() = 0;
};

// A window that closes with its own motion (the frame dialogs).
class AnimatedCloseTarget {
 public:
  virtual ~AnimatedCloseTarget() = default;
  virtual void close_animated() = 0;
};

// A window that fades itself in when it opens; the drag handle stops that fade on a press.
class OpenAnimationHost {
 public:
  virtual ~OpenAnimationHost() = default;
  virtual QAbstractAnimation* open_animation() const = 0;
};

// A widget whose pending background work must be dropped when its dialog closes (product
// pictures drop their late loads).
class AsyncWorkOwner {
 public:
  virtual ~AsyncWorkOwner() = default;
  virtual void cancel_async_work() = 0;
};

// The main window is prepared hidden at start; while this dynamic property is true the toast
// stays silent. A window without the property counts as not preloading.
inline constexpr char PRELOAD_HIDDEN_PROPERTY[] = "_preload_hidden";
bool is_preload_hidden(const QObject* window);

// The window's member of the given interface, or nullptr.
template <typename Interface>
Interface* window_hook(QObject* window) {
  return dynamic_cast<Interface*>(window);
}

}  // namespace velkano::ui
