#include "det_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

namespace xvpalm::eval {
namespace {

constexpr int kWidth = 900, kHeight = 820;
constexpr int kLeft = 110, kRight = 40, kTop = 104, kBottom = 100;
const cv::Scalar kInk(30, 30, 30), kGrid(215, 215, 215), kMinorGrid(238, 238, 238);
const cv::Scalar kOperating(30, 30, 210), kDiagonal(160, 160, 160);
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

std::string decade_label(int d) {
    if (d == 0) return "1";
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", d);
    return text;
}

std::string rate_text(double r) {
    char text[32];
    if (r == 0.0) std::snprintf(text, sizeof text, "0");
    else std::snprintf(text, sizeof text, "%.2g", r);
    return text;
}

void centred_text(cv::Mat& img, const std::string& s, cv::Point centre, double scale, int thickness) {
    int base = 0;
    const cv::Size size = cv::getTextSize(s, kFont, scale, thickness, &base);
    cv::putText(img, s, {centre.x - size.width / 2, centre.y + size.height / 2}, kFont, scale, kInk,
                thickness, cv::LINE_AA);
}

bool has_both(const DetCurve& c) { return c.genuine->total() > 0 && c.impostor->total() > 0; }

// Each curve's name with its equal error rate, or why it has none.
std::string legend_text(const DetCurve& c) {
    if (c.genuine->total() == 0 && c.impostor->total() == 0) return c.label + ": no comparisons";
    if (!has_both(c)) return c.label + ": no EER (one kind of comparison only)";
    char eer[32];
    std::snprintf(eer, sizeof eer, "%.2g %%", 100.0 * equal_error_rate(*c.genuine, *c.impostor).rate);
    return c.label + ": EER " + eer;
}

void legend(cv::Mat& img, const std::vector<DetCurve>& curves, const cv::Rect& plot) {
    int base = 0, width = 0;
    for (const DetCurve& c : curves)
        width = std::max(width, cv::getTextSize(legend_text(c), kFont, 0.5, 1, &base).width);
    const int row = 22, x = plot.x + plot.width - width - 56, y = plot.y + 10;
    const cv::Rect box(x - 8, y - 4, width + 60, row * int(curves.size()) + 8);
    cv::rectangle(img, box, cv::Scalar(255, 255, 255), cv::FILLED);
    cv::rectangle(img, box, kGrid, 1);
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const int ly = y + row * int(k) + row / 2;
        cv::line(img, {x, ly}, {x + 32, ly}, curves[k].colour, 2, cv::LINE_AA);
        cv::putText(img, legend_text(curves[k]), {x + 42, ly + 5}, kFont, 0.5, kInk, 1, cv::LINE_AA);
    }
}

}  // namespace

const cv::Scalar kEngineColour(180, 90, 20), kReferenceColour(40, 150, 40),
    kReferenceCodedColour(20, 150, 230);

int axis_floor(std::uint64_t trials) {
    if (trials <= 1) return -1;
    return std::min(-1, int(std::floor(std::log10(0.5 / double(trials)))));
}

double log_axis_position(double rate, int low_decade) {
    if (rate <= 0.0) return 0.0;
    return std::clamp((std::log10(rate) - low_decade) / double(-low_decade), 0.0, 1.0);
}

cv::Mat draw_det(const ScoreHistogram& genuine, const ScoreHistogram& impostor,
                 const DetPlotText& text) {
    return draw_det({DetCurve{&genuine, &impostor, "engine", kEngineColour, kMatchThreshold}}, text);
}

cv::Mat draw_det(const std::vector<DetCurve>& curves, const DetPlotText& text) {
    cv::Mat img(kHeight, kWidth, CV_8UC3, cv::Scalar(255, 255, 255));
    int base = 0;
    std::uint64_t impostors = 0, genuines = 0;
    for (const DetCurve& c : curves) {
        impostors = std::max(impostors, c.impostor->total());
        genuines = std::max(genuines, c.genuine->total());
    }
    const int x_floor = axis_floor(impostors);
    const int y_floor = axis_floor(genuines);
    const cv::Rect plot(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
    auto to_pixel = [&](double far, double frr) {
        const double x = plot.x + log_axis_position(far, x_floor) * plot.width;
        const double y = plot.y + (1.0 - log_axis_position(frr, y_floor)) * plot.height;
        return cv::Point(int(std::lround(x * 16)), int(std::lround(y * 16)));  // 4 fraction bits
    };

    // Grid: a line per decade, fainter ones at 2..9 of each decade.
    for (int d = x_floor; d <= 0; ++d) {
        for (int m = 2; m <= 9 && d < 0; ++m) {
            const int x = plot.x + int(log_axis_position(m * std::pow(10.0, d), x_floor) * plot.width);
            cv::line(img, {x, plot.y}, {x, plot.y + plot.height}, kMinorGrid, 1);
        }
        const int x = plot.x + int(log_axis_position(std::pow(10.0, d), x_floor) * plot.width);
        cv::line(img, {x, plot.y}, {x, plot.y + plot.height}, kGrid, 1);
        centred_text(img, decade_label(d), {x, plot.y + plot.height + 18}, 0.5, 1);
    }
    for (int d = y_floor; d <= 0; ++d) {
        for (int m = 2; m <= 9 && d < 0; ++m) {
            const int y = plot.y + plot.height -
                          int(log_axis_position(m * std::pow(10.0, d), y_floor) * plot.height);
            cv::line(img, {plot.x, y}, {plot.x + plot.width, y}, kMinorGrid, 1);
        }
        const int y = plot.y + plot.height - int(log_axis_position(std::pow(10.0, d), y_floor) * plot.height);
        cv::line(img, {plot.x, y}, {plot.x + plot.width, y}, kGrid, 1);
        cv::putText(img, decade_label(d), {plot.x - 52, y + 5}, kFont, 0.5, kInk, 1, cv::LINE_AA);
    }
    cv::rectangle(img, plot, kInk, 1);

    // FAR = FRR, where the curve crosses it is the equal error rate.
    {
        std::vector<cv::Point> diagonal;
        for (int k = 0; k <= 64; ++k) {
            const double r = std::pow(10.0, std::max(x_floor, y_floor) * (1.0 - k / 64.0));
            diagonal.push_back(to_pixel(r, r));
        }
        cv::polylines(img, diagonal, false, kDiagonal, 1, cv::LINE_AA, 4);
    }

    // The curves: FAR falls and FRR rises with the threshold.
    for (const DetCurve& c : curves) {
        std::vector<cv::Point> curve;
        for (const DetPoint& p : det_points(*c.genuine, *c.impostor)) curve.push_back(to_pixel(p.far, p.frr));
        if (curve.size() >= 2) cv::polylines(img, curve, false, c.colour, 2, cv::LINE_AA, 4);
        if (!has_both(c)) continue;
        const EqualErrorRate eer = equal_error_rate(*c.genuine, *c.impostor);
        const cv::Point ep = to_pixel(eer.rate, eer.rate);
        cv::drawMarker(img, {ep.x / 16, ep.y / 16}, c.colour, cv::MARKER_DIAMOND, 12, 2, cv::LINE_AA);
    }
    for (const DetCurve& c : curves) {
        // Where the curve has no comparisons of a kind, its rate there says nothing.
        if (c.operating_threshold < 0 || !has_both(c)) continue;
        const ErrorRates at = rates_at(*c.genuine, *c.impostor, c.operating_threshold);
        const cv::Point op = to_pixel(at.far, at.frr);
        cv::circle(img, op, 7 * 16, kOperating, 2, cv::LINE_AA, 4);
        const std::string op_text = "score " + std::to_string(c.operating_threshold) + ": FAR " +
                                    rate_text(at.far) + ", FRR " + rate_text(at.frr);
        cv::Point label(op.x / 16 + 12, op.y / 16 - 12);
        const cv::Size size = cv::getTextSize(op_text, kFont, 0.55, 1, &base);
        label.x = std::min(label.x, plot.x + plot.width - size.width - 4);
        label.y = std::max(label.y, plot.y + size.height + 4);
        // On white, so a curve passing under it does not strike it through.
        cv::rectangle(img, cv::Rect(label.x - 3, label.y - size.height - 3, size.width + 6, size.height + 8),
                      cv::Scalar(255, 255, 255), cv::FILLED);
        cv::putText(img, op_text, label, kFont, 0.55, kOperating, 1, cv::LINE_AA);
    }
    legend(img, curves, plot);

    // Titles and axis names (the vertical one drawn across, then turned).
    cv::putText(img, text.title, {kLeft, 34}, kFont, 0.7, kInk, 2, cv::LINE_AA);
    // The subtitle wraps at its spaces, up to three lines above the plot.
    {
        const int room = kWidth - kLeft - kRight;
        std::vector<std::string> lines(1);
        std::size_t at = 0;
        while (at < text.subtitle.size()) {
            std::size_t next = text.subtitle.find(' ', at + 1);
            if (next == std::string::npos) next = text.subtitle.size();
            const std::string word = text.subtitle.substr(at, next - at);
            if (!lines.back().empty() &&
                cv::getTextSize(lines.back() + word, kFont, 0.45, 1, &base).width > room) {
                lines.push_back(word.substr(word.find_first_not_of(' ')));
            } else {
                lines.back() += word;
            }
            at = next;
        }
        for (std::size_t k = 0; k < std::min<std::size_t>(lines.size(), 3); ++k)
            cv::putText(img, lines[k], {kLeft, 58 + 17 * int(k)}, kFont, 0.45, kInk, 1, cv::LINE_AA);
    }
    centred_text(img, "False accept rate (FAR)", {plot.x + plot.width / 2, kHeight - 52}, 0.6, 1);
    const std::string note = "Diamonds: equal error rates; rates of 0 drawn on the axes' floor";
    centred_text(img, note, {plot.x + plot.width / 2, kHeight - 22}, 0.45, 1);
    {
        const std::string name = "False reject rate (FRR)";
        const cv::Size s = cv::getTextSize(name, kFont, 0.6, 1, &base);
        cv::Mat across(s.height + 12, s.width + 8, CV_8UC3, cv::Scalar(255, 255, 255));
        cv::putText(across, name, {4, s.height + 4}, kFont, 0.6, kInk, 1, cv::LINE_AA);
        cv::Mat up;
        cv::rotate(across, up, cv::ROTATE_90_COUNTERCLOCKWISE);
        const int x = 12, y = plot.y + plot.height / 2 - up.rows / 2;
        if (y >= 0 && y + up.rows <= img.rows) up.copyTo(img(cv::Rect(x, y, up.cols, up.rows)));
    }
    return img;
}

}  // namespace xvpalm::eval
