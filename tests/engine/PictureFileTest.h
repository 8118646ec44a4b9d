// A fixture for the reader tests: each test gets its own folder, and a picture is loaded from
// bytes written there under a name whose extension picks the reader, as the program does.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "engine/PictureIO.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo::test {

class PictureFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  std::optional<QImage> Load(const std::string& name, const QByteArray& bytes, std::string* error) {
    WriteFile(Path(name), bytes);
    TError failure;
    std::optional<QImage> image = LoadPicture(Path(name), failure);
    if (!image && error) *error = failure.Message();
    return image;
  }
  QTemporaryDir dir_;
};

}  // namespace fexo::test
