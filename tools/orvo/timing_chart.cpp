/*
 * Draws the SCSI bus recording as one SVG document. SvgChart decodes the phases, narrows the time
 * window to the busy part of the recording, plans the cuts and builds a TimeAxis that maps virtual
 * time to x, with every cut squeezed to a fixed width. draw then writes the phases, one row per
 * wire, the cut bands and the axis, in that order, into one stream. visible_pieces turns the
 * samples into stretches of constant value for each row and breaks them at cuts, so nothing is
 * drawn inside a band. SvgChart keeps a reference to the ChartContent, so the content must outlive
 * it.
 */
#include "tools/orvo/timing_chart.h"

#include "tools/orvo/bus_phases.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <sstream>

namespace orvo::tool {

namespace {

using scsi::BusLines;
using scsi::Wire;

// Scale and what is cut out.
constexpr double kPxPerNs = 0.08;               // a 200 ns handshake is 16 px
// A gap is cut only when it is longer than kLongestGap, and the cut keeps kGapKept at either end:
// a 10000 ns gap from a to b becomes a cut from a+500 to b-500, labelled "9.0 µs".
constexpr io::Nanoseconds kLongestGap = 4000;   // idle stretches longer than this are cut...
constexpr io::Nanoseconds kGapKept = 500;       // ...keeping this much at either end
// A phase needs more than kBulkFirst + kBulkLast + 2 bytes (more than 8) before its middle is cut,
// so a cut always hides at least 3 bytes. With 10 bytes the cut runs from the start of handshake 4
// to the start of handshake 8, labelled "4 bytes".
constexpr std::size_t kBulkFirst = 4;           // bytes of a long transfer drawn before its cut
constexpr std::size_t kBulkLast = 2;            // and after it
// Every cut is drawn this wide in px, however much time it hides.
constexpr double kCutWidth = 50;

// Layout.
constexpr double kLeft = 64;  // signal names
constexpr double kRight = 24;
constexpr double kPhaseTop = 34, kPhaseHeight = 26;
constexpr double kRowsTop = 72, kRowPitch = 24, kSwing = 14;
// Estimated width of one character in px, used to decide whether a label fits in a given width.
constexpr double kCharWidth = 6.6;  // of the 11 px labels, for fitting

// For the data bus row, wire is never read, because draw_row hands that row to draw_data_row,
// which reads data() from the lines.
struct ChartRow {
    const char* name;
    Wire wire;
    bool data_bus;  // DB7-DB0 as one row of byte values
};
// Rows are drawn top to bottom in this order, kRowPitch apart.
constexpr std::array<ChartRow, 11> kRows{{
    {"BSY", Wire::BSY, false}, {"SEL", Wire::SEL, false}, {"ATN", Wire::ATN, false},
    {"RST", Wire::RST, false}, {"C/D", Wire::CD, false}, {"I/O", Wire::IO, false},
    {"MSG", Wire::MSG, false}, {"REQ", Wire::REQ, false}, {"ACK", Wire::ACK, false},
    {"DB7-0", Wire::DB0, true}, {"DBP", Wire::DBP, false},
}};

// Indexed by the PhaseKind's numeric value, so it needs one entry for each kind that decode_phases
// can return.
constexpr std::array<const char*, 12> kPhaseFill{
    "#f2f2f2", "#fde2c8", "#fbd0d0", "#f7c6e0", "#d4ecd4", "#cfe3f7",
    "#fff1b8", "#e4d7f5", "#dddddd", "#d8f0ee", "#eee3c8", "#f5b5b5",
};

// A stretch of time that is drawn kCutWidth wide, with label saying what it hides.
struct Cut {
    io::Nanoseconds from, to;
    std::string label;
};

// Formats nanoseconds as microseconds, for example 12345 ns with 3 decimals gives "12.345".
std::string microseconds(io::Nanoseconds t, int decimals) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, double(t) / 1000.0);
    return buf;
}

// Short enough for a cut's band: "87.5 µs", "250.7 ms".
std::string duration(io::Nanoseconds t) {
    char buf[40];
    if (t >= io::kMillisecond) {
        std::snprintf(buf, sizeof buf, "%.1f ms", double(t) / 1e6);
    } else {
        std::snprintf(buf, sizeof buf, "%.1f \u00b5s", double(t) / 1e3);
    }
    return buf;
}

// Escapes the characters that would break element text or a double-quoted attribute. It is applied
// to the title and to cut labels.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Coordinates are written with one decimal, so 16.04 is written as "16.0".
std::string px(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The bounds are strict, so a time exactly at a cut's from or to counts as visible. Those two
// times are the cut's own borders, which plan_cuts adds to its list itself.
bool inside(const std::vector<Cut>& cuts, io::Nanoseconds t) {
    return std::any_of(cuts.begin(), cuts.end(), [&](const Cut& c) { return t > c.from && t < c.to; });
}

// Bulk transfers first, then the idle stretches of what is left.
std::vector<Cut> plan_cuts(const std::vector<BusPhase>& phases, const std::vector<scsi::LineSample>& samples,
                           io::Nanoseconds start, io::Nanoseconds end) {
    std::vector<Cut> cuts;
    for (const BusPhase& p : phases) {
        const std::size_t n = p.bytes.size();
        // Indexing handshake_starts by byte number needs one start per byte. A phase whose fifth
        // handshake begins before the window is left whole.
        if (n <= kBulkFirst + kBulkLast + 2 || p.handshake_starts[kBulkFirst] < start) continue;
        const io::Nanoseconds to = p.handshake_starts[n - kBulkLast];
        // A bulk cut must end inside the window, or the axis would place its far edge past end.
        if (to > end) continue;
        cuts.push_back({p.handshake_starts[kBulkFirst], to, std::to_string(n - kBulkFirst - kBulkLast) + " bytes"});
    }
    // Collects the borders between which idle gaps are measured: the window ends, every sample
    // that no bulk cut hides, and the edges of the bulk cuts. After sorting and deduplicating,
    // each adjacent pair of borders is one stretch with no change.
    std::vector<io::Nanoseconds> times{start, end};
    for (const scsi::LineSample& s : samples) {
        if (s.at > start && s.at < end && !inside(cuts, s.at)) times.push_back(s.at);
    }
    for (const Cut& c : cuts) {
        times.push_back(c.from);
        times.push_back(c.to);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    // Counts only the bulk cuts. The idle cuts appended below are not consulted when the test
    // decides whether a stretch lies within a bulk transfer.
    const std::size_t bulk = cuts.size();
    for (std::size_t i = 1; i < times.size(); ++i) {
        const io::Nanoseconds a = times[i - 1], b = times[i];
        // The samples inside a bulk cut were dropped, so its own from and to form one long pair of
        // borders. This test stops that pair from being cut a second time as idle time.
        const bool in_bulk = std::any_of(cuts.begin(), cuts.begin() + std::ptrdiff_t(bulk),
                                         [&](const Cut& c) { return a >= c.from && b <= c.to; });
        if (b - a > kLongestGap && !in_bulk) {
            cuts.push_back({a + kGapKept, b - kGapKept, duration(b - a - 2 * kGapKept)});
        }
    }
    // TimeAxis::x, widest_visible and visible_pieces all walk the cuts in order and stop early, so
    // the cuts must be sorted by from.
    std::sort(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.from < y.from; });
    return cuts;
}

// Virtual time to x, with the cuts drawn kCutWidth wide.
class TimeAxis {
public:
    TimeAxis(io::Nanoseconds start, std::vector<Cut> cuts) : start_(start), cuts_(std::move(cuts)) {}

    // Walks the cuts in order. It adds the scaled time before each cut and kCutWidth for each cut
    // that t has passed, and interpolates linearly when t falls inside a cut. Example with start 0
    // and one cut from 1000 to 11000: t=500 gives 64+40=104, t=6000 gives 64+80+25=169, and
    // t=12000 gives 64+80+50+80=274.
    double x(io::Nanoseconds t) const {
        double x = kLeft;
        io::Nanoseconds from = start_;
        for (const Cut& c : cuts_) {
            if (t <= c.from) break;
            x += double(c.from - from) * kPxPerNs;
            if (t < c.to) return x + kCutWidth * double(t - c.from) / double(c.to - c.from);
            x += kCutWidth;
            from = c.to;
        }
        // A time at or before start_ maps to kLeft.
        return t > from ? x + double(t - from) * kPxPerNs : x;
    }
    // The widest stretch of [a, b) that no cut hides, as x from and to.
    std::pair<double, double> widest_visible(io::Nanoseconds a, io::Nanoseconds b) const {
        // The search starts from an empty stretch, so a range that cuts hide completely gives zero
        // width and gets no label.
        std::pair<double, double> best{x(a), x(a)};
        const auto consider = [&](io::Nanoseconds from, io::Nanoseconds to) {
            if (to > from && x(to) - x(from) > best.second - best.first) best = {x(from), x(to)};
        };
        for (const Cut& c : cuts_) {
            if (c.to <= a || c.from >= b) continue;
            consider(a, std::min(b, c.from));
            // Moves the start of the next candidate past this cut. This relies on the cuts being
            // sorted.
            a = std::max(a, c.to);
        }
        consider(a, b);
        return best;
    }
    const std::vector<Cut>& cuts() const { return cuts_; }

private:
    io::Nanoseconds start_;
    std::vector<Cut> cuts_;
};

// Calls piece(from, to, value) for each visible stretch over which key(lines) holds; a cut
// ends the stretch before it and starts the next with the value at its end.
template <class Key, class Piece>
void visible_pieces(const std::vector<scsi::LineSample>& samples, const TimeAxis& axis, io::Nanoseconds start,
                    io::Nanoseconds end, Key key, Piece piece) {
    // The state at start is the last sample at or before it. If there is none, the first sample's
    // lines are used, and an empty recording uses default lines.
    std::size_t i = 0;
    BusLines at_start = samples.empty() ? BusLines{} : samples.front().lines;
    for (; i < samples.size() && samples[i].at <= start; ++i) at_start = samples[i].lines;
    // shown is the value of the piece being drawn. value follows every sample, even hidden ones,
    // so that after a cut the right value resumes.
    auto shown = key(at_start);
    auto value = shown;
    io::Nanoseconds from = start;
    const auto& cuts = axis.cuts();
    std::size_t next_cut = 0;
    // Closes the open piece at the start of each cut that ends by t, unless the piece would be
    // empty. It then reopens at the cut's end with the latest value, so a change that happened
    // inside a cut appears just after the band.
    const auto pass_cuts = [&](io::Nanoseconds t) {
        for (; next_cut < cuts.size() && cuts[next_cut].to <= t; ++next_cut) {
            if (cuts[next_cut].from > from) piece(from, cuts[next_cut].from, shown);
            from = cuts[next_cut].to;
            shown = value;
        }
    };
    for (; i < samples.size() && samples[i].at <= end; ++i) {
        pass_cuts(samples[i].at);
        value = key(samples[i].lines);
        // The sample lies inside the next cut. Its value is recorded but no piece ends here.
        if (next_cut < cuts.size() && samples[i].at > cuts[next_cut].from) continue;  // hidden
        if (value != shown) {
            piece(from, samples[i].at, shown);
            from = samples[i].at;
            shown = value;
        }
    }
    // Passes the cuts that end by the window's end and then draws the final piece up to end.
    pass_cuts(end);
    if (end > from) piece(from, end, shown);
}

class SvgChart {
public:
    SvgChart(const ChartContent& chart) : chart_(chart) {
        // The window starts at the first sample, or at 0 when there are no samples, and never ends
        // before it starts.
        phases_ = decode_phases(chart.samples, chart.end);
        start_ = chart.samples.empty() ? 0 : chart.samples.front().at;
        end_ = std::max(chart.end, start_);
        // From just before the first arbitration to just after the last bus free begins.
        const auto busy = [](const BusPhase& p) { return p.kind != PhaseKind::BusFree; };
        const auto first = std::find_if(phases_.begin(), phases_.end(), busy);
        const auto last = std::find_if(phases_.rbegin(), phases_.rend(), busy);
        // Narrows the window to 500 ns around the first and last phases that are not bus free. For
        // example, a first busy phase at 3200 ns moves the start to 2700 ns. The subtraction is
        // skipped when it would pass 0. When every phase is bus free, the whole recording is kept.
        if (first != phases_.end()) {
            start_ = std::max(start_, first->start > kGapKept ? first->start - kGapKept : 0);
            end_ = std::min(end_, last->end + kGapKept);
        }
        // The cuts are planned within the narrowed window, so the axis can be built only after
        // start_ and end_ are settled.
        axis_ = std::make_unique<TimeAxis>(start_, plan_cuts(phases_, chart.samples, start_, end_));
    }

    std::string draw() {
        // Wide enough for the title and the note under the axis, however short the run.
        const double width = std::max({axis_->x(end_) + kRight, 8 + 7.9 * double(chart_.title.size()), 780.0});
        // With 11 rows this is 72 + 24*11 = 336 px, which puts the axis at 342 px and makes the
        // picture 396 px high.
        const double rows_bottom = kRowsTop + kRowPitch * double(kRows.size());
        const double axis_y = rows_bottom + 6;
        const double height = axis_y + 54;
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px(width) << "\" height=\"" << px(height)
             << "\" viewBox=\"0 0 " << px(width) << ' ' << px(height) << "\" font-family=\"monospace\" font-size=\"11\">\n"
             << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
             << "<text x=\"8\" y=\"20\" font-size=\"13\">" << escaped(chart_.title) << "</text>\n";
        // Later SVG elements paint over earlier ones, so the cut bands drawn after the phases
        // cover the phase backgrounds behind them.
        draw_phases(rows_bottom);
        for (std::size_t r = 0; r < kRows.size(); ++r) draw_row(kRows[r], kRowsTop + kRowPitch * double(r));
        draw_cuts(rows_bottom);
        draw_axis(axis_y);
        out_ << "</svg>\n";
        return out_.str();
    }

private:
    void draw_phases(double rows_bottom) {
        out_ << "<g class=\"phases\">\n";
        for (const BusPhase& p : phases_) {
            // Each phase is clipped to the window, and a phase with nothing left inside it is
            // skipped.
            const io::Nanoseconds a = std::max(p.start, start_), b = std::min(p.end, end_);
            if (b <= a) continue;
            const PhaseLabel label = phase_label(p.kind);
            const double x0 = axis_->x(a), x1 = axis_->x(b);
            out_ << "<g class=\"phase\"><title>" << label.full << "</title>"
                 << "<rect x=\"" << px(x0) << "\" y=\"" << px(kPhaseTop) << "\" width=\"" << px(x1 - x0)
                 << "\" height=\"" << px(kPhaseHeight) << "\" fill=\"" << kPhaseFill[std::size_t(p.kind)]
                 << "\" stroke=\"#888\" stroke-width=\"0.5\"/>";
            // The label goes in the widest stretch that no cut hides. The full label is used when
            // its characters times 6.6 plus 6 px fit, so 7 characters need 52.2 px. Otherwise the
            // brief label is used when its width plus 4 px fits, and otherwise no label is drawn.
            const auto [v0, v1] = axis_->widest_visible(a, b);
            const std::string_view text = double(label.full.size()) * kCharWidth + 6 <= v1 - v0 ? label.full
                                          : double(label.brief.size()) * kCharWidth + 4 <= v1 - v0 ? label.brief
                                                                                                   : std::string_view{};
            if (!text.empty()) {
                out_ << "<text x=\"" << px((v0 + v1) / 2) << "\" y=\"" << px(kPhaseTop + 17)
                     << "\" text-anchor=\"middle\">" << text << "</text>";
            }
            out_ << "</g>\n";
            // A dashed divider marks each phase start except one that lies at the window's left
            // edge.
            if (p.start > start_) {
                out_ << "<line x1=\"" << px(x0) << "\" y1=\"" << px(kPhaseTop + kPhaseHeight) << "\" x2=\"" << px(x0)
                     << "\" y2=\"" << px(rows_bottom) << "\" stroke=\"#bbb\" stroke-dasharray=\"3,3\"/>\n";
            }
        }
        out_ << "</g>\n";
    }

    void draw_row(const ChartRow& row, double top) {
        // With a 24 px pitch and a 14 px swing, high is top+5, low is top+19 and mid is top+12.
        const double high = top + (kRowPitch - kSwing) / 2, low = high + kSwing, mid = (high + low) / 2;
        out_ << "<text x=\"8\" y=\"" << px(mid + 4) << "\">" << row.name << "</text>\n";
        if (row.data_bus) return draw_data_row(high, low, mid);
        std::ostringstream path;
        double last_x = -1;
        visible_pieces(chart_.samples, *axis_, start_, end_, [&](BusLines l) { return l[row.wire]; },
                       [&](io::Nanoseconds a, io::Nanoseconds b, bool on) {
                           const double x0 = axis_->x(a), x1 = axis_->x(b), y = on ? high : low;
                           // A piece that starts where the last one ended is joined with a
                           // vertical step. After a cut the next piece starts kCutWidth further
                           // on, so a move leaves the band empty. The initial last_x of -1 makes
                           // the first piece a move.
                           if (x0 == last_x) {
                               path << " V" << px(y);
                           } else {
                               path << " M" << px(x0) << ' ' << px(y);
                           }
                           path << " H" << px(x1);
                           last_x = x1;
                       });
        out_ << "<path class=\"wire\" data-name=\"" << row.name << "\" d=\"" << path.str()
             << "\" fill=\"none\" stroke=\"#1a4f8b\" stroke-width=\"1.2\"/>\n";
    }

    // Driven stretches as a bus shape with the byte in hexadecimal, one per handshake (REQ
    // rising) even where the byte repeats; released ones as a line.
    void draw_data_row(double high, double low, double mid) {
        BusLines before;
        unsigned requests = 0;
        // Keys each stretch by the byte together with the count of REQ rises, so a repeated byte
        // in a new handshake still starts a new shape. Released lines all key to (-1, 0), so
        // released stretches merge into one line. visible_pieces calls the key for hidden samples
        // too, so REQ rises inside cuts are still counted.
        const auto byte_on_lines = [&](BusLines l) {
            if (l[Wire::REQ] && !before[Wire::REQ]) ++requests;
            before = l;
            return l.data_driven() ? std::pair(int(l.data()), requests) : std::pair(-1, 0u);
        };
        visible_pieces(chart_.samples, *axis_, start_, end_, byte_on_lines,
                       [&](io::Nanoseconds a, io::Nanoseconds b, std::pair<int, unsigned> on_lines) {
                           const int value = on_lines.first;
                           const double x0 = axis_->x(a), x1 = axis_->x(b);
                           if (value < 0) {
                               out_ << "<line x1=\"" << px(x0) << "\" y1=\"" << px(mid) << "\" x2=\"" << px(x1)
                                    << "\" y2=\"" << px(mid) << "\" stroke=\"#999\"/>\n";
                               return;
                           }
                           // The slant is at most 2.5 px and at most half the width, so a narrow
                           // shape does not fold over itself.
                           const double slant = std::min(2.5, (x1 - x0) / 2);
                           out_ << "<polygon points=\"" << px(x0) << ',' << px(mid) << ' ' << px(x0 + slant) << ','
                                << px(high) << ' ' << px(x1 - slant) << ',' << px(high) << ' ' << px(x1) << ','
                                << px(mid) << ' ' << px(x1 - slant) << ',' << px(low) << ' ' << px(x0 + slant)
                                << ',' << px(low) << "\" fill=\"#eef4fb\" stroke=\"#1a4f8b\"/>\n";
                           // The byte is written only when the shape is at least 2*6.6+2 = 15.2 px
                           // wide. "%02x" gives two digits, for example "0a", which fit in hex
                           // with its terminator.
                           if (x1 - x0 >= 2 * kCharWidth + 2) {
                               char hex[4];
                               std::snprintf(hex, sizeof hex, "%02x", unsigned(value) & 0xFFu);
                               out_ << "<text class=\"byte\" x=\"" << px((x0 + x1) / 2) << "\" y=\"" << px(mid + 4)
                                    << "\" text-anchor=\"middle\" font-size=\"10\">" << hex << "</text>\n";
                           }
                       });
    }

    void draw_cuts(double rows_bottom) {
        for (const Cut& c : axis_->cuts()) {
            const double x0 = axis_->x(c.from);
            // Each band covers the phase strip and every row, 336-34 = 302 px high, with its label
            // centred over the rows.
            out_ << "<g class=\"cut\"><rect x=\"" << px(x0) << "\" y=\"" << px(kPhaseTop) << "\" width=\""
                 << px(kCutWidth) << "\" height=\"" << px(rows_bottom - kPhaseTop)
                 << "\" fill=\"#e6e6e6\" stroke=\"#aaa\" stroke-dasharray=\"2,2\"/>"
                 << "<text x=\"" << px(x0 + kCutWidth / 2) << "\" y=\"" << px((kRowsTop + rows_bottom) / 2)
                 << "\" text-anchor=\"middle\" font-size=\"9\">" << escaped(c.label) << "</text></g>\n";
        }
    }

    // Ticks where phases begin, labelled in virtual microseconds where there is room.
    void draw_axis(double y) {
        out_ << "<line x1=\"" << px(kLeft) << "\" y1=\"" << px(y) << "\" x2=\"" << px(axis_->x(end_)) << "\" y2=\""
             << px(y) << "\" stroke=\"black\"/>\n";
        double last_label = -1e9;
        for (const BusPhase& p : phases_) {
            // Ticks are drawn only for phases that begin inside the window.
            if (p.start < start_ || p.start > end_) continue;
            const double x = axis_->x(p.start);
            out_ << "<line x1=\"" << px(x) << "\" y1=\"" << px(y) << "\" x2=\"" << px(x) << "\" y2=\"" << px(y + 5)
                 << "\" stroke=\"black\"/>\n";
            // Labels are kept at least 70 px apart. last_label starts far to the left, so the
            // first tick is always labelled. Labels give true virtual time, so the numbers jump
            // across a cut.
            if (x - last_label < 70) continue;
            out_ << "<text x=\"" << px(x) << "\" y=\"" << px(y + 17) << "\" text-anchor=\"middle\" font-size=\"10\">"
                 << microseconds(p.start, 3) << "</text>\n";
            last_label = x;
        }
        out_ << "<text x=\"8\" y=\"" << px(y + 40) << "\" font-size=\"10\">virtual time in \u00b5s; shaded bands "
             << "leave out idle time or the middle of a transfer (what they leave out is written in them)</text>\n";
    }

    // Held by reference: the ChartContent must live longer than the chart.
    const ChartContent& chart_;
    std::vector<BusPhase> phases_;
    io::Nanoseconds start_ = 0, end_ = 0;
    // Built in the constructor body, once the window is known.
    std::unique_ptr<TimeAxis> axis_;
    std::ostringstream out_;
};

} // namespace

// The temporary SvgChart lives only for this expression, while chart outlives it.
std::string draw_timing_chart(const ChartContent& chart) { return SvgChart(chart).draw(); }

} // namespace orvo::tool
