// kvncapture: segments (--segment K/N) and their join (--join), which puts them end to end without
// re-encoding under the music of the whole span, mixed once, so nothing clicks at the joins.
#include "capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// A path as a concat list quotes it: inside single quotes, a quote is '\''.
std::string quoted(const std::string& path) {
    std::string q = "'";
    // Each character is copied as is except a single quote, which closes the quoted run, adds an
    // escaped quote and opens a new run; for example a'b becomes 'a'\''b'.
    for (char c : path)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Compares every field that describes the capture as a whole and skips k, first and end, which
// differ from segment to segment; so every segment of one capture matches the first one after
// sorting.
bool sameSpan(const CaptureSegment& a, const CaptureSegment& b) {
    return a.n == b.n && a.total == b.total && a.fromMs == b.fromMs && a.fps == b.fps &&
           a.width == b.width && a.height == b.height && a.lossless == b.lossless &&
           a.ssaa == b.ssaa && a.subframes == b.subframes && a.shutter == b.shutter;
}

} // namespace

// Splits the span's frames into N half-open ranges by integer division, with the product taken in
// 64 bits. For 100 frames in 3 parts: segment 1 is 0..33, 2 is 33..66 and 3 is 66..100.
// Neighbouring ranges share their boundary, so no frame is lost or drawn twice, and the last range
// always ends at the total.
void SEGMENT_RANGE(const CaptureOptions& o, int32_t& first, int32_t& end) {
    const int64_t total = CAPTURE_FRAMES(o);
    first = int32_t(total * (o.segment - 1) / o.segments);
    end = int32_t(total * o.segment / o.segments);
}

// The text must keep the exact field order of the sscanf format in SEGMENT_PARSE. The shutter is
// written as 0 without sub-frames, so segments that differ only in an unused --shutter value still
// pass sameSpan.
std::string SEGMENT_TAG(const CaptureOptions& o, int32_t first, int32_t end) {
    char tag[256];
    snprintf(tag, sizeof tag,
             "kvncapture segment %d/%d frames %d-%d of %d from %d fps %d size %dx%d %s ssaa %d "
             "subframes %d shutter %.3f",
             o.segment, o.segments, first, end, CAPTURE_FRAMES(o), o.fromMs, o.fps, o.width,
             o.height, o.lossless ? "lossless" : "h264", o.ssaa, o.subframes,
             o.subframes > 1 ? o.shutter : 0.0);
    return tag;
}

// All 13 fields must convert. The kind word is read with %15s so it fits the 16-byte buffer, and
// any word other than exactly "lossless" counts as not lossless.
bool SEGMENT_PARSE(const std::string& comment, CaptureSegment& s) {
    char kind[16] = "";
    const int n =
        sscanf(comment.c_str(),
               "kvncapture segment %d/%d frames %d-%d of %d from %d fps %d size %dx%d %15s ssaa %d "
               "subframes %d shutter %lf",
               &s.k, &s.n, &s.first, &s.end, &s.total, &s.fromMs, &s.fps, &s.width, &s.height, kind,
               &s.ssaa, &s.subframes, &s.shutter);
    s.lossless = !strcmp(kind, "lossless");
    return n == 13 && s.n >= 1 && s.k >= 1 && s.k <= s.n && s.fps >= 1 && s.first >= 0 &&
           s.first <= s.end && s.end <= s.total;
}

// Reads each part's comment through ffprobe and parses it, sorts the parts by K, then checks that
// they form exactly segments 1..N of one capture. On success it rewrites o.parts in segment order,
// which is the order JOIN_RUN lists them. The returned whole is segment 1, so only its span fields
// (n, total, fromMs, fps, lossless and so on) describe the join.
std::string JOIN_CHECK(CaptureOptions& o, const std::string& ffprobe, CaptureSegment& whole) {
    std::vector<std::pair<CaptureSegment, std::string>> parts;
    for (const std::string& file : o.parts) {
        std::string comment;
        const std::string why = ENCODER_COMMENT(ffprobe, file, comment);
        if (!why.empty()) return file + ": cannot be read (" + why + ")";
        CaptureSegment s;
        if (!SEGMENT_PARSE(comment, s)) return file + ": not a segment written by --segment";
        parts.push_back({s, file});
    }
    std::sort(parts.begin(), parts.end(),
              [](const auto& a, const auto& b) { return a.first.k < b.first.k; });
    // parts holds at least one entry, since parseArgs refuses --join without segments.
    whole = parts[0].first;
    const std::string of = "/" + std::to_string(whole.n);
    for (size_t i = 0; i < parts.size(); i++) {
        const auto& [s, file] = parts[i];
        if (!sameSpan(s, whole))
            return file + ": a segment of another capture than " + parts[0].second;
        // After sorting, any duplicates sit next to each other.
        if (i > 0 && s.k == parts[i - 1].first.k)
            return "segment " + std::to_string(s.k) + of + " is given twice";
        // Sorted and without duplicates, the i-th part must be segment i+1, so the first gap is
        // named: parts 1, 2 and 4 of 4 stop at i = 2 with "segment 3/4 is missing".
        if (s.k != int32_t(i) + 1) return "segment " + std::to_string(i + 1) + of + " is missing";
    }
    // All parts are in order here, but they may end early: parts 1 and 2 of 3 give "segment 3/3 is
    // missing". More than n parts cannot reach this point, because k is at most n and duplicates
    // are refused.
    if (int32_t(parts.size()) != whole.n)
        return "segment " + std::to_string(parts.size() + 1) + of + " is missing";
    if (!ENCODER_FORMAT(o.join, whole.lossless))
        return whole.lossless ? "lossless segments join into .mkv: " + o.join
                              : "--join must end in .mp4, .mkv or .webm: " + o.join;
    // From here on, o.parts lists the files in segment order.
    for (size_t i = 0; i < parts.size(); i++)
        o.parts[i] = parts[i].second;
    return "";
}

std::string JOIN_RUN(const CaptureOptions& o, const CaptureSegment& whole,
                     const std::string& ffmpeg, const std::string& tempOut) {
    // The --join command line gives neither --from nor --fps, so both come from the segments' tag,
    // and the music is mixed for the whole span's total frames.
    CaptureOptions span = o;
    span.fromMs = whole.fromMs;
    span.fps = whole.fps;
    std::string audioFile;
    std::string why = AUDIO_WRITE(AUDIO_MIX(span, whole.total), audioFile);
    if (!why.empty()) return why;
    // The list file gets a unique name in the temporary folder and is registered for removal at
    // exit.
    const std::string listFile = CAPTURE_TEMPNAME(
        (std::filesystem::temp_directory_path() / "kvncapture-join.txt").string(), why);
    if (listFile.empty()) return why;
    std::ofstream list(listFile);
    list << "ffconcat version 1.0\n";
    for (const std::string& part : o.parts)
        list << "file " << quoted(part) << "\n";
    list.close();
    // Checking the stream after close also catches data that failed to reach the file when it was
    // flushed.
    if (!list) return "cannot write " + listFile;
    return ENCODER_JOIN(ffmpeg, listFile, audioFile, whole.lossless, o.join, tempOut);
}
