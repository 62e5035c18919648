// Capture conditions: each difficulty must bring its conditions in sensible shares, each
// condition must show in the frame as it would on a real scanner, and under all of them a person
// must keep the same palm, since the engine's figures on synthetic people rest on that.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "palm_measures.h"
#include "xvpalm/palm_render.h"

using namespace xvpalm::render;
using palmcap_test::Frame;
using palmcap_test::render;

namespace {

constexpr int kW = 480;
constexpr int kH = 640;

bool palm_inside(const std::array<Point, 4>& corners) {
    return std::all_of(corners.begin(), corners.end(),
                       [](const Point& c) { return c.x >= 0 && c.y >= 0 && c.x < kW && c.y < kH; });
}

// ---- shares of the conditions -----------------------------------------------------------------

struct Share {
    const char* what;
    std::function<bool(const Pose&, const std::array<Point, 4>&)> holds;
    double realistic_min, realistic_max;  // share of realistic presentations
};

const std::vector<Share>& shares() {
    static const std::vector<Share> table = {
        {"near upright (within 35 degrees)", [](const Pose& p, auto&) { return std::abs(p.angle_deg) <= 35; }, 0.84, 0.95},
        {"sideways (55 degrees or more)", [](const Pose& p, auto&) { return std::abs(p.angle_deg) >= 55; }, 0.05, 0.16},
        {"tilted 8 degrees or more", [](const Pose& p, auto&) { return std::max(std::abs(p.pitch_deg), std::abs(p.roll_deg)) >= 8; }, 0.04, 0.3},
        {"nearer (scale 1.18 or more)", [](const Pose& p, auto&) { return p.scale >= 1.18; }, 0.04, 0.2},
        {"farther (scale 0.83 or less)", [](const Pose& p, auto&) { return p.scale <= 0.83; }, 0.04, 0.2},
        {"fingers or thumb moved 5 degrees", [](const Pose& p, auto&) { return std::max(std::abs(p.finger_spread_deg), std::abs(p.thumb_deg)) >= 5; }, 0.3, 0.8},
        {"warm (veins under 0.8)", [](const Pose& p, auto&) { return p.condition.vein_visibility < 0.8; }, 0.1, 0.3},
        {"dirty", [](const Pose& p, auto&) { return p.condition.dirt > 0; }, 0.06, 0.2},
        {"wet", [](const Pose& p, auto&) { return p.condition.wetness > 0; }, 0.05, 0.16},
        {"over-exposed (gain 1.25 or more)", [](const Pose& p, auto&) { return p.gain >= 1.25; }, 0.02, 0.08},
        {"under-exposed (gain 0.7 or less)", [](const Pose& p, auto&) { return p.gain <= 0.7; }, 0.02, 0.1},
        {"moving (smear of a pixel or more)", [](const Pose& p, auto&) { return p.condition.motion_px >= 1; }, 0.12, 0.3},
        {"out of focus (blur of 1.2 pixels or more)", [](const Pose& p, auto&) { return p.condition.blur_px >= 1.2; }, 0.04, 0.2},
        {"unsteady (wanders 2 pixels or more)", [](const Pose& p, auto&) { return p.wander_px >= 2; }, 0.3, 0.8},
        {"palm partly outside the frame", [](const Pose&, const std::array<Point, 4>& c) { return !palm_inside(c); }, 0.02, 0.1},
    };
    return table;
}

// Shares over 20 people x 15 presentations, measured once for all three difficulties (person by
// person, so that each hand model is built once).
std::vector<double> measured_shares(Difficulty d) {
    static const auto all = [] {
        constexpr Difficulty kAll[] = {Difficulty::easy, Difficulty::realistic, Difficulty::hard};
        std::array<std::vector<double>, 3> counts;
        for (auto& c : counts) c.assign(shares().size(), 0.0);
        int n = 0;
        for (std::uint32_t person = 1; person <= 20; ++person) {
            for (std::uint32_t presentation = 0; presentation < 15; ++presentation, ++n) {
                for (int k = 0; k < 3; ++k) {
                    const Pose p = entry_pose(person, presentation, kW, kH, kAll[k]);
                    const auto corners = palm_corners(person, p, kW, kH);
                    for (std::size_t i = 0; i < shares().size(); ++i) counts[k][i] += shares()[i].holds(p, corners);
                }
            }
        }
        for (auto& c : counts)
            for (double& v : c) v /= n;
        return counts;
    }();
    return all[static_cast<std::size_t>(d)];
}

TEST(CaptureConditionShares, RealisticBringsEachConditionInItsShare) {
    const std::vector<double> got = measured_shares(Difficulty::realistic);
    for (std::size_t i = 0; i < shares().size(); ++i) {
        const Share& s = shares()[i];
        EXPECT_GE(got[i], s.realistic_min) << s.what;
        EXPECT_LE(got[i], s.realistic_max) << s.what;
    }
}

TEST(CaptureConditionShares, HardBringsMoreOfEachAndEasyNone) {
    const std::vector<double> realistic = measured_shares(Difficulty::realistic);
    const std::vector<double> hard = measured_shares(Difficulty::hard);
    const std::vector<double> easy = measured_shares(Difficulty::easy);
    for (std::size_t i = 1; i < shares().size(); ++i) {
        EXPECT_GT(hard[i], realistic[i]) << shares()[i].what;
        EXPECT_EQ(easy[i], 0.0) << shares()[i].what;
    }
    EXPECT_EQ(easy[0], 1.0);
    // Hard hands come at any angle, upside down included.
    int upside_down = 0;
    for (std::uint32_t k = 0; k < 200; ++k) upside_down += std::abs(entry_pose(7, k, kW, kH, Difficulty::hard).angle_deg) > 120;
    EXPECT_GT(upside_down, 10);
}

// ---- what each condition does to the frame ----------------------------------------------------

struct Shot {
    Pose pose;
    Frame frame;
    cv::Mat palm;  // the palm's inner part
};

Shot shoot(std::uint32_t person, const Pose& pose, std::uint64_t noise = 3) {
    Shot s{pose, render(person, pose, noise), {}};
    s.palm = palmcap_test::palm_interior(palm_corners(person, pose, kW, kH), {kW, kH});
    return s;
}

double mean_in(const cv::Mat& values, const cv::Mat& mask) { return cv::mean(values, mask)[0]; }

// Pixels well darker than their neighbourhood: specks.
int dark_specks(Shot& s) {
    cv::Mat local, dark;
    cv::medianBlur(s.frame.mat(), local, 7);
    cv::Mat depth = local - s.frame.mat();  // saturates at 0
    cv::threshold(depth, dark, 12, 255, cv::THRESH_BINARY);
    return cv::countNonZero(dark & s.palm);
}

// Pixels well brighter than the palm around them: glints and highlights.
int glints(Shot& s) {
    cv::Mat local, bright;
    cv::GaussianBlur(s.frame.mat(), local, cv::Size(), 12.0);
    cv::Mat height = s.frame.mat() - local;
    cv::threshold(height, bright, 20, 255, cv::THRESH_BINARY);
    return cv::countNonZero(bright & s.palm);
}

// Fine structure of the skin and veins (a few pixels across): what a smoothing of 1.5 pixels
// takes away, along x (dx), along y (dy) or both ways. Seen without sensor noise, which comes
// after the optics.
double detail(Shot& s, int dx, int dy) {
    Pose quiet = s.pose;
    quiet.condition.noise = 0.0;
    Frame clean = render(7, quiet, 1);
    cv::Mat f, smooth;
    clean.mat().convertTo(f, CV_32F);
    const bool both = dx == 0 && dy == 0;
    cv::GaussianBlur(f, smooth, cv::Size(), both || dx ? 1.5 : 0.01, both || dy ? 1.5 : 0.01);
    return mean_in(cv::abs(f - smooth), s.palm);
}

double veins(Shot& s) { return mean_in(palmcap_test::vein_response(s.frame.mat()), s.palm); }

double saturated_share(Shot& s) { return cv::countNonZero((s.frame.mat() >= 250) & s.palm) / double(cv::countNonZero(s.palm)); }

// Leftmost and widest extent of the hand in the band of rows between y0 and y1.
struct Span {
    int left = kW, right = -1;
};
Span hand_span(Shot& s, int y0, int y1) {
    Span span;
    const cv::Mat mask = palmcap_test::hand_mask(s.frame.mat());
    for (int y = std::max(0, y0); y < std::min(kH, y1); ++y)
        for (int x = 0; x < kW; ++x)
            if (mask.at<std::uint8_t>(y, x)) {
                span.left = std::min(span.left, x);
                span.right = std::max(span.right, x);
            }
    return span;
}

struct ConditionCase {
    const char* what;
    void (*apply)(Pose&);
    // The frame under the condition against the same pose without it.
    std::function<testing::AssertionResult(Shot& plain, Shot& changed)> shows;
};

testing::AssertionResult in_range(const char* what, double value, double lo, double hi) {
    if (value >= lo && value <= hi) return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << " " << value << " not in " << lo << " .. " << hi;
}

const ConditionCase kConditions[] = {
    {"dirt: dark specks on the palm", [](Pose& p) { p.condition.dirt = 1.0; },
     [](Shot& a, Shot& b) { return in_range("new dark speck pixels", dark_specks(b) - dark_specks(a), 60, 3000); }},
    {"wet: glints and highlights", [](Pose& p) { p.condition.wetness = 1.0; },
     [](Shot& a, Shot& b) { return in_range("new glint pixels", glints(b) - glints(a), 20, 20000); }},
    {"warm: veins show less", [](Pose& p) { p.condition.vein_visibility = 0.5; },
     [](Shot& a, Shot& b) { return in_range("vein answer ratio", veins(b) / veins(a), 0.3, 0.8); }},
    {"defocus: fine detail goes", [](Pose& p) { p.condition.blur_px = 2.5; },
     [](Shot& a, Shot& b) { return in_range("detail ratio", detail(b, 0, 0) / detail(a, 0, 0), 0.0, 0.65); }},
    {"motion: a smear along its direction", [](Pose& p) { p.condition.motion_px = 6; p.condition.motion_deg = 0; },
     [](Shot&, Shot& along_x) {
         // Against the same smear along y: each takes the detail across its own direction.
         Pose turned = along_x.pose;
         turned.condition.motion_deg = 90;
         Shot along_y = shoot(7, turned);
         const double x_kept = detail(along_x, 1, 0) / detail(along_y, 1, 0);
         const double y_kept = detail(along_y, 0, 1) / detail(along_x, 0, 1);
         if (y_kept > 0.85) return testing::AssertionFailure() << "a smear along y keeps " << y_kept << " of the detail across y";
         return in_range("detail across x kept by a smear along x", x_kept, 0.0, 0.85);
     }},
    {"sensor gain: twice the noise", [](Pose& p) { p.condition.noise = 2.0; },
     [](Shot& a, Shot& b) {
         // The noise alone: the same pose under two other noise seeds.
         Shot a2 = shoot(7, a.pose, 4), b2 = shoot(7, b.pose, 4);
         cv::Mat da, db;
         cv::absdiff(a.frame.mat(), a2.frame.mat(), da);
         cv::absdiff(b.frame.mat(), b2.frame.mat(), db);
         return in_range("noise ratio", mean_in(db, b.palm) / mean_in(da, a.palm), 1.6, 2.4);
     }},
    {"over-exposed: the palm burns out", [](Pose& p) { p.gain = 1.6; },
     [](Shot& a, Shot& b) {
         if (saturated_share(a) > 0.02) return testing::AssertionFailure() << "plain frame already saturated";
         return in_range("saturated share", saturated_share(b), 0.3, 1.0);
     }},
    {"under-exposed: the palm is dim", [](Pose& p) { p.gain *= 0.5; },
     [](Shot& a, Shot& b) { return in_range("palm level ratio", mean_in(b.frame.mat(), b.palm) / mean_in(a.frame.mat(), a.palm), 0.4, 0.65); }},
    {"pitched, fingers away: the finger side smaller and darker", [](Pose& p) { p.pitch_deg = 20; },
     [](Shot& a, Shot& b) {
         auto edge = [](const std::array<Point, 4>& c, int i, int j) { return std::hypot(c[i].x - c[j].x, c[i].y - c[j].y); };
         const auto ca = palm_corners(7, a.pose, kW, kH), cb = palm_corners(7, b.pose, kW, kH);
         // Corners 0-1 run along the finger side, 2-3 along the wrist.
         const double taper_a = edge(ca, 0, 1) / edge(ca, 2, 3), taper_b = edge(cb, 0, 1) / edge(cb, 2, 3);
         if (taper_b > 0.93 * taper_a) return testing::AssertionFailure() << "taper " << taper_a << " -> " << taper_b;
         // Brightness of the palm's finger half against its wrist half.
         auto halves = [](Shot& s, const std::array<Point, 4>& c) {
             const double mid = 0.25 * (c[0].y + c[1].y + c[2].y + c[3].y);
             cv::Mat top = s.palm.clone(), bottom = s.palm.clone();
             top(cv::Rect(0, int(mid), kW, kH - int(mid))).setTo(0);
             bottom(cv::Rect(0, 0, kW, int(mid))).setTo(0);
             return mean_in(s.frame.mat(), top) / mean_in(s.frame.mat(), bottom);
         };
         return in_range("finger half / wrist half brightness, against untilted", halves(b, cb) / halves(a, ca), 0.0, 0.95);
     }},
    {"fingers spread: the hand widens at the fingers", [](Pose& p) { p.finger_spread_deg = 12; },
     [](Shot& a, Shot& b) {
         const auto c = palm_corners(7, a.pose, kW, kH);
         const int tips = int(std::min(c[0].y, c[1].y) - 0.6 * (c[3].y - c[0].y));
         const Span sa = hand_span(a, tips, tips + 20), sb = hand_span(b, tips, tips + 20);
         return in_range("extra width, pixels", (sb.right - sb.left) - (sa.right - sa.left), 12, 200);
     }},
    {"thumb opened: it reaches further out", [](Pose& p) { p.thumb_deg = 15; },
     [](Shot& a, Shot& b) {
         const Span sa = hand_span(a, 0, kH), sb = hand_span(b, 0, kH);
         return in_range("thumb's reach, pixels further left", sa.left - sb.left, 5, 200);
     }},
};

TEST(CaptureConditionLooks, EachConditionShowsInTheFrame) {
    // An upright, mid-frame palm, so each measure sees the condition alone.
    Pose base = entry_pose(7, 0, kW, kH, Difficulty::easy);
    base.angle_deg = 0;
    base.centre_x = kW / 2.0;
    base.centre_y = kH * 0.56;
    base.light_dx = base.light_dy = 0;
    base.gain = 0.95;
    base.details = 99;
    Shot plain = shoot(7, base);
    for (const ConditionCase& c : kConditions) {
        Pose pose = base;
        c.apply(pose);
        Shot changed = shoot(7, pose);
        EXPECT_TRUE(c.shows(plain, changed)) << c.what;
    }
}

// ---- identity ---------------------------------------------------------------------------------

// Realistic presentations of one person still show that person's veins where the renderer says
// the palm is (so palm_corners follows tilt and posture), and not another person's.
TEST(CaptureConditionPeople, RealisticPresentationsKeepThePersonsVeins) {
    double genuine = 0.0, impostor = 0.0;
    int n_genuine = 0, n_impostor = 0;
    for (std::uint32_t person : {21u, 22u, 23u}) {
        const Pose reference = entry_pose(person, 0, kW, kH, Difficulty::easy);
        Frame ref = render(person, reference, 1);
        const auto ref_corners = palm_corners(person, reference, kW, kH);
        int taken = 0;
        for (std::uint32_t k = 1; k < 40 && taken < 4; ++k) {
            const Pose p = entry_pose(person, k, kW, kH, Difficulty::realistic);
            const auto corners = palm_corners(person, p, kW, kH);
            // Whole palms that a camera sees well enough to compare by eye.
            if (!palm_inside(corners) || p.gain < 0.75 || p.gain > 1.15 || p.condition.blur_px > 1.2) continue;
            ++taken;
            Frame f = render(person, p, 10 + k);
            genuine += palmcap_test::vein_correlation(ref.mat(), ref_corners, f.mat(), corners);
            ++n_genuine;
            const std::uint32_t other = person + 100;
            Frame o = render(other, p, 10 + k);
            impostor += palmcap_test::vein_correlation(ref.mat(), ref_corners, o.mat(), palm_corners(other, p, kW, kH));
            ++n_impostor;
        }
        EXPECT_EQ(taken, 4) << "person " << person;
    }
    RecordProperty("genuine_mean", std::to_string(genuine / n_genuine));
    RecordProperty("impostor_mean", std::to_string(impostor / n_impostor));
    EXPECT_GT(genuine / n_genuine, 0.5);
    EXPECT_LT(impostor / n_impostor, 0.15);
}

// ---- hovering -----------------------------------------------------------------------------------

TEST(CaptureConditionHover, UnsteadyHandsWanderFurtherButStayNear) {
    Pose steady = entry_pose(3, 4, kW, kH, Difficulty::easy);
    Pose unsteady = steady;
    unsteady.wander_px = 5.0;
    unsteady.wander_deg = 2.0;
    double moved_steady = 0.0, moved_unsteady = 0.0, turned = 0.0;
    for (std::uint64_t frame = 0; frame < 900; ++frame) {
        const Pose a = hover_pose(steady, 3, 4, frame), b = hover_pose(unsteady, 3, 4, frame);
        moved_steady = std::max(moved_steady, std::hypot(a.centre_x - steady.centre_x, a.centre_y - steady.centre_y));
        const double d = std::hypot(b.centre_x - unsteady.centre_x, b.centre_y - unsteady.centre_y);
        ASSERT_LE(d, 5.0 * std::sqrt(2.0) + 2.5) << "frame " << frame;
        ASSERT_LE(std::abs(b.angle_deg - unsteady.angle_deg), 2.0 + 0.5) << "frame " << frame;
        moved_unsteady = std::max(moved_unsteady, d);
        turned = std::max(turned, std::abs(b.angle_deg - unsteady.angle_deg));
    }
    EXPECT_GT(moved_unsteady, moved_steady + 2.0);
    EXPECT_GT(turned, 1.0);
}

}  // namespace
