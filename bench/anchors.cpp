/*
 * Times three ways of reading one JSON file, from plain bytes to a visit to every field, as
 * yardsticks for the benchmarks. measureAnchors passes each reader to inChild, which runs it in a
 * forked process and gathers time and peak memory in the parent. The three run one after another,
 * so they don't compete for the processor.
 */
#include "anchors.h"

#include <QElapsedTimer>
#include <QFile>

#include <simdjson.h>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvale::bench {

namespace {

int rawRead(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY);
    // One 1 MiB buffer serves every read, so peak memory stays flat however large the file is.
    std::vector<char> buffer(1 << 20);
    qint64 total = 0;
    for (ssize_t count; (count = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += count;
    return total > 0 ? 0 : 1;
}

int bareParse(const QByteArray& path) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    return parser.load(path.toStdString()).get(root) == simdjson::SUCCESS && root.is_array() ? 0 : 1;
}

// The parser Orvale uses, walking every field of every run and touching each value, building nothing.
int walkingParse(const QByteArray& path) {
    // The on-demand document points into this text and into the parser, so both must outlive the
    // walk.
    simdjson::padded_string text;
    if (simdjson::padded_string::load(path.toStdString()).get(text) != simdjson::SUCCESS)
        return 1;
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    simdjson::ondemand::array array;
    if (parser.iterate(text).get(document) != simdjson::SUCCESS ||
        document.get_array().get(array) != simdjson::SUCCESS)
        return 1;
    // Returning a result that depends on the token lengths keeps the walk from being optimised
    // away. An array without fields leaves 0 and counts as failure.
    size_t touched = 0;
    for (auto element : array) {
        simdjson::ondemand::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS)
            return 1;
        for (auto field : object) {
            simdjson::ondemand::value value;
            if (field.value().get(value) != simdjson::SUCCESS)
                return 1;
            touched += value.raw_json_token().size();
        }
    }
    return touched > 0 ? 0 : 1;
}

} // namespace

Cost inChild(const std::function<int()>& work) {
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and stdio buffers copied from the parent, whose pending output
    // would otherwise be printed twice.
    if (pid == 0)
        ::_exit(work());
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Cost cost;
    cost.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    // Linux reports ru_maxrss in kilobytes: 51200 becomes 50.0 MB.
    cost.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    // A child ended by a signal gives -1, which no exit code can equal.
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return cost;
}

Anchors measureAnchors(const QByteArray& path) {
    return {inChild([&] { return rawRead(path); }), inChild([&] { return bareParse(path); }),
            inChild([&] { return walkingParse(path); })};
}

void printAnchors(const Anchors& anchors) {
    std::printf(
        "anchor: raw read of logs.json %.1f ms %.1f MB; simdjson DOM parse %.1f ms %.1f MB; on-demand walk "
        "of every field %.1f ms %.1f MB\n",
        anchors.read.milliseconds, anchors.read.peakMegabytes, anchors.parse.milliseconds,
        anchors.parse.peakMegabytes, anchors.walk.milliseconds, anchors.walk.peakMegabytes);
}

} // namespace orvale::bench
