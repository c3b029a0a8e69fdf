#include "dialogs/DialogWindow.h"

#include "widget/ScreenPlacement.h"

namespace tw::dialogs {

namespace {

platform::WindowOptions dialogOptions(platform::UiHost& host, platform::HostWindow& owner,
                                      std::u32string caption, platform::Size size) {
  platform::WindowOptions options;
  options.caption = std::move(caption);
  options.size = size;
  options.position = DialogWindow::centredOver(owner, size, host.workAreas());
  options.owner = &owner;
  return options;
}

}  // namespace

DialogWindow::DialogWindow(platform::UiHost& host, platform::HostWindow& owner,
                           std::u32string caption, platform::Size size)
    : host_(host),
      owner_(owner),
      scene_(std::make_unique<scene::Scene>(host,
                                            dialogOptions(host, owner, std::move(caption), size))) {
  scene_->onClose = [this] { Close(); };
  scene_->root().setAccessibleRole(platform::AccessibleRole::Dialog);
}

DialogWindow::~DialogWindow() {
  // The scene goes first: its drop-down popups close with it while the owner still exists.
  scene_.reset();
}

platform::Point DialogWindow::centredOver(const platform::HostWindow& owner, platform::Size size,
                                          const std::vector<platform::Rect>& workAreas) {
  // The dialog opens on the owner's monitor, so it has the owner's scale.
  const platform::Point at = owner.position();
  const platform::Size o = owner.size();
  const platform::Size d = platform::deviceSize(size, owner.scale());
  const platform::Point centred{at.x + (o.width - d.width) / 2, at.y + (o.height - d.height) / 2};
  // A widget near a screen edge would push the dialog's buttons off it.
  const auto area = widget::nearestWorkArea(at, o, workAreas);
  return area ? widget::placeInside(centred, d, *area) : centred;
}

void DialogWindow::ShowModal() {
  if (closed_) return;
  // Whatever ends the loop (a close, the program quitting, an escaping error),
  // the owner takes input again before the dialog disappears.
  struct OwnerLock {
    DialogWindow& d;
    explicit OwnerLock(DialogWindow& dialog) : d(dialog) {
      d.modal_ = true;
      d.owner_.setEnabled(false);
    }
    ~OwnerLock() {
      d.owner_.setEnabled(true);
      d.window().hide();
      d.modal_ = false;
    }
  } lock(*this);
  window().show();
  // The first control has the focus from the start, as a system dialog's
  // does, and a screen reader hears it now that the window is there to read
  // (a focus set before the window showed was told to nobody).
  if (scene::Element* focused = scene_->focused()) {
    focused->raiseAccessibleEvent(platform::AccessibleEvent::Focus);
  } else if (const auto chain = scene_->tabChain(); !chain.empty()) {
    scene_->setFocus(chain.front());
  }
  scene_->render();
  host_.runModalLoop([this] { return closed_; });
}

void DialogWindow::openFromKeyboard() {
  scene_->setFocusVisible(true);
  const auto chain = scene_->tabChain();
  if (!chain.empty()) scene_->setFocus(chain.front());
}

void DialogWindow::Close() {
  if (closed_) return;
  closed_ = true;
  if (!modal_) window().hide();
}

}  // namespace tw::dialogs
