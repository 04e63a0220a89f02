// A long path in a toast wraps between its folders, never inside a folder's name.
#include <gtest/gtest.h>

#include <QFont>
#include <QTextLayout>
#include <QTextOption>

#include <string>

#include "components/toast.h"

namespace kova::test {
namespace {

// The lines of `text` laid out as the bubble lays it out, at `width` pixels.
std::vector<QString> lines(const std::string& text, double width) {
  QFont font;
  font.setPixelSize(13);
  const QString shown = QString::fromStdString(components::toast::with_path_breaks(text));
  QTextLayout layout(shown, font);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  std::vector<QString> out;
  layout.beginLayout();
  for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
    l.setLineWidth(width);
    out.push_back(shown.mid(l.textStart(), l.textLength()).remove(QChar(0x200B)).trimmed());
  }
  layout.endLayout();
  return out;
}

TEST(ToastWrap, APathBreaksAfterItsSeparators) {
  const std::string folders = "/srv/kova-data/users/someone/settings-backup/config.json";
  const auto shown = lines("Your file was kept: " + folders, 150);
  ASSERT_GT(shown.size(), 2u) << "the path must need more than one line at this width";
  QString joined;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    joined += shown[i];
    // Between folders, or at a hyphen as any text breaks: never inside a name.
    if (i + 1 < shown.size() && i > 0) {
      EXPECT_TRUE(shown[i].endsWith('/') || shown[i].endsWith('-')) << shown[i].toStdString();
    }
  }
  EXPECT_EQ(joined.remove(' ').toStdString(), ("Yourfilewaskept:" + folders));
  // Text without a path is left as it is; a lone "/" between blanks stays unmarked.
  EXPECT_EQ(components::toast::with_path_breaks("a / b"), "a / b");
  EXPECT_EQ(components::toast::with_path_breaks("Saved"), "Saved");
}

}  // namespace
}  // namespace kova::test
