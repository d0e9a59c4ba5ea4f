#pragma once

#include <QByteArray>
#include <functional>

namespace orvale::bench {

// What a piece of work cost in a child process of its own, so that its peak memory is its own.
struct Cost {
    double milliseconds = 0;
    double peakMegabytes = 0;
    int status = -1;
};
Cost inChild(const std::function<int()>& work);

// The anchors the history's readers are measured against, each in a child of its own: a raw read of the file,
// a simdjson DOM parse of it (every value checked), and an on-demand walk of its every field.
struct Anchors {
    Cost read;
    Cost parse;
    Cost walk;
};
Anchors measureAnchors(const QByteArray& path);
void printAnchors(const Anchors& anchors);

} // namespace orvale::bench
