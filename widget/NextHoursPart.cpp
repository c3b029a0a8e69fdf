#include "widget/NextHoursPart.h"

#include <algorithm>

#include "platform/Gbk.h"
#include "scene/Rectangle.h"
#include "scene/Text.h"
#include "scene/raster/Image.h"

namespace tw::widget {

namespace {

using raster::Color;
using raster::Paint;

constexpr uint32_t kRainFill = 0xF0173A5E;
constexpr uint32_t kSnowFill = 0xF0E8F1FF;
constexpr float kTagHeight = 22;
// The tag's top edge in the panel: it hangs 14 units below the panel's
// bottom, inside the window at every scale.
constexpr float kTagTop = 250;
// The band in the window's units (the panel's left and top plus the band's place in it).
constexpr float kBandLeft = 60, kBandTop = 39 + 98, kBandWidth = 196, kBandHeight = 34;

std::string partGbk(std::u32string_view text) { return platform::unicodeToGbk(text); }

// As the warning badge sizes itself: Chinese characters square, others about 0.6 wide.
float tagTextWidth(std::string_view text, float size) {
  float width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size()) {
      width += size;
      ++i;
    } else {
      width += size * 0.62f;
    }
  }
  return width;
}

}  // namespace

// Invisible over the band: the keyboard's and a screen reader's way to the
// outlook, and the pointer's where no tag is shown.
class NextHoursPart::Opener final : public scene::Element {
 public:
  explicit Opener(NextHoursPart& part)
      : Element(scene::ElementKind::Button, "btnOutlook"), part_(part) {
    setCursor(platform::Cursor::Hand);
    setHint(partGbk(U"未来24小时"));
  }
  bool focusable() const override { return true; }
  void click() override {
    Element::click();
    part_.openOutlook();
  }
  bool keyDown(platform::KeyEvent key) override {
    if (key.key != platform::Key::Enter && key.key != platform::Key::Space) return false;
    part_.openOutlook();
    return true;
  }
  bool doAccessibleAction() override {
    part_.openOutlook();
    return true;
  }

 protected:
  void describeAccessible(platform::AccessibleDescription& d) const override {
    d.role = platform::AccessibleRole::PushButton;
    d.name = partGbk(U"未来24小时");
    d.states |= platform::accessible_state::HasPopup;
    d.action = platform::AccessibleAction::Press;
  }

 private:
  NextHoursPart& part_;
};

NextHoursPart::NextHoursPart(scene::Scene& scene, const MainElements& main,
                             const ExtrasElements& extras, const IconMap& icons,
                             std::string dataFolder, std::function<std::int64_t()> clock)
    : timer(scene.host(), 1000, false),
      scene_(scene),
      extras_(extras),
      icons_(icons),
      dataFolder_(std::move(dataFolder)),
      clock_(std::move(clock)) {
  auto& tag = main.Rectangle1->add<scene::Rectangle>("precipTag");
  tag.setRadii(raster::CornerRadii::all(5));
  tag.setBorder(1, Paint::solid(Color::argb(0xFAC1C1C1)));
  tag.setContrastRole(scene::ContrastRole::Panel);
  tag.setCursor(platform::Cursor::Hand);
  tag.setVisible(false);
  tag.onClick = [this] { openOutlook(); };
  tag_ = &tag;
  auto& text = tag.add<scene::Text>("precipText");
  text.setHitTest(false);
  raster::TextStyle style;
  style.font.family = "Fixedsys";
  style.font.sizePx = 12;
  style.font.bold = true;
  style.h = raster::HAlign::Center;
  style.v = raster::VAlign::Center;
  style.wrap = false;
  text.setStyle(style);
  text_ = &text;

  // After the strip in the tab order: the keyboard still starts at its first button.
  opener_ = &main.Root1->add<Opener>(*this);  // NOLINT
  opener_->setTabOrder(1);
  opener_->setVisible(false);

  timer.setErrorOwner(&scene.window());
  timer.setOnTimer([this] {
    timer.setEnabled(false);
    show();
  });
}

NextHoursPart::~NextHoursPart() = default;

void NextHoursPart::load() { setData(weather::loadNextHours(dataFolder_)); }

void NextHoursPart::setData(weather::NextHours data) {
  // An open outlook shows the new data at once.
  const bool wasOpen = flyout_ && flyout_->isOpen();
  if (wasOpen) closeOutlook();
  data_ = std::move(data);
  show();
  if (wasOpen) openOutlook();
}

bool NextHoursPart::outlookAvailable() const {
  const std::int64_t now = clock_();
  return !hoursFrom(data_, now).empty() || freshMinutes(data_, now) != nullptr;
}

void NextHoursPart::show() {
  const std::int64_t now = clock_();
  const auto line = precipitationLine(data_, now);
  if (line) {
    const float width = std::min(tagTextWidth(line->text, 12) + 16, 190.0f);
    tag_->setBounds(196 - width, kTagTop, width, kTagHeight);
    text_->setBounds(0, 0, width, kTagHeight);
    const uint32_t fill = line->snow ? kSnowFill : kRainFill;
    tag_->setFill(Paint::solid(Color::argb(fill)));
    raster::TextStyle style = text_->style();
    style.color = Color::argb(line->snow ? 0xFF1A2A40 : 0xFFFAFAFA);
    text_->setStyle(style);
    text_->setText(line->text);
    tag_->setHint(partGbk(U"未来24小时"));
  }
  tag_->setVisible(line.has_value());

  // The opener leaves the air tag its own pointer.
  const bool available = outlookAvailable();
  const bool airShown = extras_.airTag && extras_.airTag->visible();
  opener_->setBounds(kBandLeft, kBandTop, airShown ? 106 : kBandWidth, kBandHeight);
  opener_->setVisible(available);

  // An outlook that shows an hour now past, or minute data now too old, is drawn anew.
  if (flyout_ && flyout_->isOpen()) {
    const auto hours = hoursFrom(data_, now);
    const std::int64_t first = hours.empty() ? 0 : hours.front().time;
    if (first != flyoutFirstHour_ || (freshMinutes(data_, now) != nullptr) != flyoutHadMinutes_) {
      closeOutlook();
      if (available) openOutlook();
    }
  }

  timer.setEnabled(false);
  std::optional<std::int64_t> next = nextLineChange(data_, now);
  if (flyout_ && flyout_->isOpen()) {
    // The hour ends, or the strip's data grows old.
    auto consider = [&](std::int64_t t) {
      if (t > now && (!next || t < *next)) next = t;
    };
    const auto hours = hoursFrom(data_, now);
    if (!hours.empty()) consider(hours.front().time + 3600);
    if (const auto* m = freshMinutes(data_, now))
      consider(std::min(m->start + kMinutesMaxAge + 1, m->end()));
  }
  if (next) {
    // At least hourly, so a clock set forward meanwhile is caught up with.
    const std::int64_t ms = std::clamp<std::int64_t>((*next - now) * 1000, 1000, 3600000);
    timer.setInterval(static_cast<uint32_t>(ms));
    timer.setEnabled(true);
  }
}

OutlookData NextHoursPart::outlookData(std::int64_t now) const {
  OutlookData d;
  d.now = now;
  d.hours = hoursFrom(data_, now);
  if (d.hours.size() > weather::kMaxHours) d.hours.resize(weather::kMaxHours);
  if (const auto* m = freshMinutes(data_, now)) d.minutes = *m;
  for (std::size_t i = 0; i < d.hours.size(); i += 3) {
    auto picture = raster::loadImage(iconPath(dataFolder_, icons_.InfoToIcon(d.hours[i].weather)));
    d.pictures.push_back(picture ? std::move(*picture) : raster::Image());
  }
  return d;
}

void NextHoursPart::openOutlook() {
  if (flyout_ && flyout_->isOpen()) return;
  const std::int64_t now = clock_();
  if (!outlookAvailable()) return;
  OutlookData d = outlookData(now);
  flyoutFirstHour_ = d.hours.empty() ? 0 : d.hours.front().time;
  flyoutHadMinutes_ = d.minutes.has_value();
  flyout_ = OutlookFlyout::open(scene_, std::move(d), [this] {
    // Gone once the event that closed it has ended; the window with it.
    scene_.host().post([doomed = std::shared_ptr<OutlookFlyout>(std::move(flyout_))] {});
  });
  show();
}

void NextHoursPart::closeOutlook() {
  if (flyout_) flyout_->close();
}

void NextHoursPart::pointerLeft() {
  if (flyout_ && flyout_->isOpen()) flyout_->ownerPointerLeft();
}

}  // namespace tw::widget
