// Comparing a decoded picture with a suite's reference rendering.
#pragma once

#include <QImage>
#include <string>

namespace fexo::test {

// The largest difference of any channel between two pictures of the same size, at 8 bits per
// channel, where pixels transparent in both count as equal whatever their colour; -1 when the
// sizes differ.
int MaxChannelDifference(const QImage& decoded, const QImage& reference);

// The reference rendering at path (a PNG), or a null picture when it cannot be read.
QImage ReadReference(const std::string& path);

}  // namespace fexo::test
