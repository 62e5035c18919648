// Every tunable value of the engine, with its meaning. Values that change the code (and so
// the templates) are hashed into each template's header: changing one invalidates old templates.
#pragma once

namespace xvirpalm::params {

// ---- frames -----------------------------------------------------------------------------------
inline constexpr int kMinFrameSide = 64;            // smallest width or height Init accepts
inline constexpr int kMaxFrameSide = 4096;          // largest width or height Init accepts
inline constexpr int kMaxFramePixels = 1 << 22;     // largest width x height Init accepts

// ---- hand detection (on a reduced copy of the frame) ------------------------------------------
inline constexpr int kDetectLongSide = 320;         // the reduced copy's longer side, pixels
inline constexpr double kMinHandContrast = 28.0;    // hand mean minus background mean, grey
                                                    // levels, below which no hand is seen
inline constexpr double kHandLevelShare = 0.18;     // hand cut at the background's median + this
                                                    // share of the way up to the hand's mean
inline constexpr double kMinHandAreaShare = 0.04;   // hand area / frame area for "a hand"
inline constexpr double kMinPalmBrightness = 70.0;  // palm mean below this: too dark
inline constexpr double kMinPalmRadiusShare = 0.11; // palm radius / frame short side: too small
inline constexpr double kBorderTouch = 1.08;        // the palm's inner disc touches a border
                                                    // nearer than this many radii
inline constexpr double kMaxOpenArcDeg = 200.0;     // an arc of the disc's rim this wide, free
                                                    // of the hand's edge and meeting the frame's,
                                                    // means the frame cut the palm
inline constexpr double kRidgeShare = 0.95;         // palm centre: centroid of the points at
                                                    // least this deep (share of the deepest)
inline constexpr double kAxisDiscRadius = 1.8;      // the hand's axis is taken from the mask
                                                    // within this many palm radii of the centre
inline constexpr double kMinValleyDepth = 0.22;     // finger valley depth / palm radius
inline constexpr double kValleyFullWeight = 0.1;    // a valley this many radii deeper than that
                                                    // counts fully in the finger direction
inline constexpr double kValleySplitDepth = 0.06;   // the outline coming back this near (palm
                                                    // radii) to its hull ends one valley
inline constexpr double kValleyMinDistance = 0.55;  // valley distance from the centre, in palm
inline constexpr double kValleyMaxDistance = 2.6;   // radii: nearer or farther is no valley
inline constexpr double kValleyProbeOut = 0.3;      // a finger lies on either side of a valley
inline constexpr double kMaxFingerWidth = 1.2;      // this far (radii) out of it, no wider than
                                                    // this many radii
inline constexpr double kValleyGapDeg = 65.0;       // seen from the palm centre, each finger
inline constexpr double kValleySpanDeg = 80.0;      // valley lies within this of the next, and
                                                    // all within this
inline constexpr double kMinValleyArmAngleDeg = 120.0; // finger valleys lie at least this far
                                                    // round from the arm, seen from the centre
inline constexpr double kFingerBandInner = 1.1;     // the finger roots: the hand between these
inline constexpr double kFingerBandOuter = 1.9;     // many palm radii from the centre, ...
inline constexpr double kFingerSectorDeg = 45.0;    // ... within this of the finger direction
inline constexpr double kMinFingerBandShare = 0.4;  // ... when at least this share of it is seen;
inline constexpr double kMaxRootsTurnDeg = 5.0;     // with three valleys the roots turn the
                                                    // direction by this much at most
inline constexpr double kMinArmWidth = 1.0;         // the hand covering this many palm radii of
                                                    // the frame's edge in one stretch: the arm

// ---- region of interest --------------------------------------------------------------------
// The square set on the finger valleys (index-middle, middle-ring, ring-little): their outer
// two's distance, the span, sets its size and place.
inline constexpr double kMinFingerValleyDepth = 0.3; // palm radii below the outline's hull
inline constexpr double kMaxFingerGapRadii = 0.7;  // an outer valley's gap, kValleyProbeOut out
                                                    // of it, is no wider (real hands: 95 % under
                                                    // 0.40, a spread little finger's more; the
                                                    // thumb's web: half over 0.75)
inline constexpr double kTouchingFingersLevelShare = 0.5; // the notches of fingers held together
                                                    // are looked for again at this share of the
                                                    // way from the background to the hand
inline constexpr double kSameNotchRadii = 0.2;      // notches nearer than this are one, and so
inline constexpr double kSameGapDarkShare = 0.7;    // are two with this share of the way between
                                                    // them dark: the two ends of one gap
inline constexpr double kMinValleySpan = 0.7;       // the span, in palm radii, of the valleys
inline constexpr double kMaxValleySpan = 1.5;       // between four fingers
inline constexpr double kTypicalValleySpan = 1.05;  // its usual value on real hands
inline constexpr double kMaxMiddleValleyShift = 0.25; // the middle valley lies this near (share
                                                    // of the span) to half-way between the two
inline constexpr double kMaxValleyDip = 0.3;        // and no further off their line towards the
inline constexpr double kMaxValleyBulge = 1.5;      // palm, or towards the fingers, than these
                                                    // shares of the span
inline constexpr double kFingerProbeOut = 0.25;    // fingers lie this share of the span (or
                                                    // twice as far) out from between two valleys,
                                                    // the hand there
inline constexpr double kMaxFingersAcrossShare = 1.1; // narrower across than this share of it
inline constexpr double kMinValleyBorderRadii = 0.2; // nor nearer the frame's edge than this
inline constexpr double kMinSquareValleyArmDeg = 115.0; // nor nearer the arm's way than this,
                                                    // seen from the palm centre (a hand turned
                                                    // against its arm puts its little finger's
                                                    // valley 120 degrees from it; the synthetic
                                                    // hands' wrist notches lie under 110)
inline constexpr double kNearValleyCost = 5.0;      // the cost of a valley a radius nearer the
                                                    // centre than kMinFingerValleyRadii
inline constexpr double kMinPalmFromValleys = 0.4;  // the palm centre lies this many radii at
                                                    // least on the wrist's side of their line
inline constexpr double kMinFingerValleyRadii = 1.08; // valleys nearer the centre (radii) cost
                                                    // in the choice: the thumb's web lies there
inline constexpr double kMinOuterValleyRadii = 0.9; // outer valleys lie this far out at least
                                                    // (CASIA's whole hands: 0.97 and beyond)
inline constexpr double kMinPairValleyRadii = 1.1;  // two valleys alone: both at least this far
inline constexpr double kMaxPalmShiftAlongValleys = 0.35; // and the palm centre this near to
                                                    // half-way between them, along their line
inline constexpr double kValleyRefineReach = 0.12; // a valley is placed again on the frame
                                                    // within this share of the span of the mask's
inline constexpr double kRoiSidePerValleySpan = 1.2; // square side / span
inline constexpr double kRoiBelowValleys = 0.8;     // square centre from the valleys' midpoint
                                                    // towards the palm centre, / span
// Without two valleys, the square on the palm's inner disc, where the valleys' square lies on
// real hands (CASIA: side 1.26 radii, centre 0.32 above the disc's; the shared SCUT frames:
// 1.10 and 0.31), so that a hand whose valleys are lost in one frame still matches:
inline constexpr double kRoiSidePerRadius = 1.25;   // ROI side / palm radius
inline constexpr double kRoiAboveCentre = 0.3;      // ROI centre above the palm centre, radii
inline constexpr double kRoiMinShrink = 0.7;        // the outline shrinks down to this share
                                                    // of the square's side to keep its corners
                                                    // on the hand
inline constexpr double kMaxRoiOffHandShare = 0.2;  // more of the square off the hand or beyond
                                                    // the frame: the palm is partly outside
inline constexpr int kRoiSize = 64;                 // ROI side after normalisation, pixels
inline constexpr int kRoiOversample = 2;            // warp at this multiple, then area-average
inline constexpr int kMinRoiInputSide = 16;         // a region given as such (control function):
inline constexpr int kMaxRoiInputSide = 4096;       // its width and height, each, in this range

// ---- quality ------------------------------------------------------------------------------
inline constexpr int kSaturatedLevel = 250;         // ROI pixels from here up are saturated
inline constexpr int kDarkLevel = 20;               // ROI pixels up to here carry no texture
inline constexpr double kMaxSaturatedShare = 0.5;   // more of the palm square burnt out: refused
                                                    // (the encoder masks what is; the rest is coded)
inline constexpr double kMinValidShareLeft = 0.5;   // a burnt-out palm is refused when less of
                                                    // its square than this is left to code: so few
                                                    // bits pass impostors at the decision score
                                                    // (they fall short of the matcher's full-weight
                                                    // overlap); synthetic impostors at 576 with one
                                                    // enrolment frame: 61 in 2 million coded down
                                                    // to 40 %, 5 from 50 %
// Blur and flatness are judged by the region's own contrast, so that a sound palm passes at
// any gain or brightness: the fine band (differences of Gaussians of 0.8 and 1.6 px at region
// resolution: skin texture and the edges of veins) against the vein band (1.5 and 4 px). On the
// real regions (PolyU NIR, CASIA 850/940 nm) the share lies at 0.33-0.38 and above for 99 % of
// sound regions, whatever their gain (0.2 to 5); the same regions blurred by 2 px lie at
// 0.21-0.29. Sensor noise alone is a high share but no contrast.
inline constexpr double kFineBandSigmas[2] = {0.8, 1.6};
inline constexpr double kVeinBandSigmas[2] = {1.5, 4.0};
inline constexpr double kMinFineShare = 0.28;       // fine / vein band below: blurred
inline constexpr double kFineShareForFullQuality = 0.40;
inline constexpr double kMinRegionContrast = 1.5;   // grey-level sd of the usable region below:
                                                    // flat (nothing to code), refused as blurred;
                                                    // real regions lie at 4.7 (PolyU) to 18 and up
inline constexpr int kDefaultMinQuality = 20;       // parameter 2's start value

// ---- enhancement and code -------------------------------------------------------------------
inline constexpr double kEnhanceSigma = 0.8;        // denoising blur of the ROI, pixels
inline constexpr int kOrientations = 6;             // Gabor filters, 180/6 = 30 degrees apart
// Gabor filters at three scales, their answers summed after each is scaled to its own typical
// strength: the fine, faint veins and palm lines of PolyU NIR want short waves, CASIA's broad
// veins longer ones. All-pairs EER of the development halves (PolyU / CASIA 850 nm), with the
// scaled alignments: 9 px alone 0.046 / 1.27 %; 6 + 10 px 0.044 / 1.27 %; 4.5 + 6 + 10 px
// 0.030 / 1.13 %; four scales from 4.5 to 11 px 0.042 / 1.27 %.
struct GaborScale {
    double wavelength;  // pixels at ROI resolution
    double sigma;       // envelope, pixels; the kernel reaches 2 sigma
};
inline constexpr GaborScale kGaborScales[] = {{4.5, 2.0}, {6.0, 2.7}, {10.0, 4.5}};
inline constexpr int kGaborScaleCount = int(sizeof(kGaborScales) / sizeof(kGaborScales[0]));
inline constexpr int kCodeStride = 2;               // one code cell per stride x stride pixels
inline constexpr int kGridCols = kRoiSize / kCodeStride;
inline constexpr int kGridRows = kRoiSize / kCodeStride;
inline constexpr int kCodeBits = 3;                 // competitive code: 6 orientations, 3 bits
inline constexpr double kMinResponseShare = 0.05;   // cells whose strongest response is below
                                                    // this share of the ROI's typical one are
                                                    // flat: masked

// ---- matching -------------------------------------------------------------------------------
inline constexpr int kMaxShift = 3;                 // cells, each way, both axes
// And this many more along the hand (rows): the palm centre slides along a long palm, and a real
// hand held over the camera shifts its veins along its axis between frames by up to a quarter
// of a palm radius (finger spread, tilt), beyond what the square's placement can follow. Three
// more rows (13 in all) let every three of the shared real frames enrol and verify the other two
// at 612 or more (with two: 4 of 20 such checks below 576, down to 393), and change no real
// region set's figures (same lowest impostor distance, same FRR).
inline constexpr int kExtraShiftAlongHand = 3;
inline constexpr int kRotationSteps = 2;            // rotations tried each way
inline constexpr double kRotationStepDeg = 3.0;
// The turns and scalings of a code the matcher tries, each over shifts of its own. A palm's
// region varies in scale as well as in angle between captures (the hand nearer or farther, a
// region cut by another tool: CASIA's placements differ by 10-20 % in scale, some by 25 %).
// - One scale step each way, at the three middle turns, took CASIA's one-image EER from about
//   3 % to 1.2-1.3 % and left PolyU's as it was. These reach one column further across the hand
//   and no further along it (9 x 7 shifts): a region cut at another scale is most often off
//   centre as well, and the genuine pairs of the real region sets that the matcher missed had
//   their best scaled alignment at the edge column (CASIA 850 / 940 nm, three enrolment
//   images: FRR at the decision distance 1.35 -> 1.01 % and 2.36 -> 2.02 %), while the real
//   frames' far slides along the hand come unscaled.
// - Two steps each way, unturned, over 7 x 5 shifts, for the regions cut farthest from each
//   other's scale: CASIA 850 / 940 nm, three images: FRR 1.01 -> 0.67 % and 2.02 -> 1.68 %;
//   every pair: EER 1.07 -> 1.00 % and 1.00 -> 0.87 %. A third step, or two steps turned,
//   gained nothing more.
// None of them brought any real set's lowest impostor distance down.
// The unscaled, unturned alignment is the one the search's cheap passes use.
struct CodeTransform {
    int rotation_steps;  // kRotationStepDeg each
    double scale;        // > 1 enlarges the turned code about the grid centre
    int extra_columns;   // shifts tried each way beyond the matcher's max_shift: across the
    int extra_rows;      // hand, and along it (may be fewer, never below none)
};
inline constexpr double kScaleStep = 1.12;
inline constexpr double kFarScale = kScaleStep * kScaleStep;
// What an alignment at a transform adds to its distance: two captures of a palm most often come
// at the same scale and angle, while a stranger's code finds its nearest chance alignment among
// all 903 alike, and half of them are scaled. The lowest impostors of PolyU NIR matched at a
// scaled transform; the genuine pairs that the matcher missed came unscaled and nearly
// unturned. Every pair and one enrolment image of the real development sets, at the distance
// that keeps 0.010 below the lowest real impostor (0.330 -> 0.335): PolyU NIR one-image EER
// 0.035 -> 0.020 %, FRR 0.87 -> 0.76 %, three images 0.36 -> 0.18 %; CASIA 850 / 940 nm one
// image FRR 5.2 -> 4.8 % and 7.2 -> 6.8 %, EER 1.00 -> 1.00 % and 0.80 -> 0.91 %; three images
// unchanged. Shifts are not charged: the real frames' hands slide along the hand by up to six
// cells between captures.
inline constexpr double kTurnCost = 0.001;          // a rotation step
inline constexpr double kScaleCost = 0.005;         // any scaling
constexpr double transform_cost(const CodeTransform& t) {
    return (t.rotation_steps < 0 ? -t.rotation_steps : t.rotation_steps) * kTurnCost +
           (t.scale != 1.0 ? kScaleCost : 0.0);
}
inline constexpr CodeTransform kCodeTransforms[] = {
    {-2, 1.0, 0, kExtraShiftAlongHand}, {-1, 1.0, 0, kExtraShiftAlongHand},
    {0, 1.0, 0, kExtraShiftAlongHand},
    {1, 1.0, 0, kExtraShiftAlongHand}, {2, 1.0, 0, kExtraShiftAlongHand},
    {-1, kScaleStep, 1, 0}, {0, kScaleStep, 1, 0}, {1, kScaleStep, 1, 0},
    {-1, 1.0 / kScaleStep, 1, 0}, {0, 1.0 / kScaleStep, 1, 0}, {1, 1.0 / kScaleStep, 1, 0},
    {0, kFarScale, 0, -1}, {0, 1.0 / kFarScale, 0, -1},
};
inline constexpr int kTransformCount = int(sizeof(kCodeTransforms) / sizeof(kCodeTransforms[0]));
// Columns and rows tried each way for a transform, at `max_shift` (both axes, unscaled).
constexpr int columns_reach(int max_shift, const CodeTransform& t) {
    return max_shift + t.extra_columns < 0 ? 0 : max_shift + t.extra_columns;
}
constexpr int rows_reach(int max_shift, const CodeTransform& t) {
    return max_shift + t.extra_rows < 0 ? 0 : max_shift + t.extra_rows;
}
constexpr int alignments_of(int max_shift, const CodeTransform& t) {
    return (2 * columns_reach(max_shift, t) + 1) * (2 * rows_reach(max_shift, t) + 1);
}
// Alignments of one full comparison: every transform at every shift of its own.
constexpr int alignments_per_comparison() {
    int n = 0;
    for (const CodeTransform& t : kCodeTransforms) n += alignments_of(kMaxShift, t);
    return n;
}
// The most alignments any one transform tries: the size of the matcher's arrays of counts.
constexpr int most_alignments_of_a_transform() {
    int n = 0;
    for (const CodeTransform& t : kCodeTransforms) n = alignments_of(kMaxShift, t) > n ? alignments_of(kMaxShift, t) : n;
    return n;
}
constexpr bool reaches_fit() {
    for (const CodeTransform& t : kCodeTransforms)
        if (t.extra_rows > kExtraShiftAlongHand || kMaxShift + t.extra_columns >= 32) return false;
    return true;
}
static_assert(reaches_fit(), "rows within the padding (set by the unscaled rows), columns within a row of 32 cells");
inline constexpr int kIdentityTransform = kRotationSteps;  // {0, 1.0}
static_assert(transform_cost(kCodeTransforms[kIdentityTransform]) == 0.0, "a code is at 0 from itself");
inline constexpr double kMinOverlapShare = 0.5;     // below this share of valid bits the
                                                    // distance is pulled towards 0.5
// A pair's distance is weighed by how many independent bits its codes hold (code_freedom.h):
// d = 0.5 - (0.5 - d) x w (from kFreedomPivot up), w the product of each code's
// sqrt((1 - coherence) / (1 - kCoherenceReference)), coherence being the share of neighbouring
// cells with the same orientation. The spread of a pair's chance distances goes as one over the
// root of its independent bits, and so does how far its best alignment falls below 0.5 by
// chance. Single captures lie at coherence 0.39-0.47: PolyU NIR 0.41, CASIA 0.42-0.43, the
// shared real frames 0.44-0.46, synthetic palms 0.45. The reference sits at the full frames'
// (the scanner's own codes), so that they keep their distances. Every pair of the real
// development sets and of 600 synthetic people, at the decision distance 0.33: FRR (PolyU /
// CASIA 850 / 940 nm) 1.22 / 6.5 / 9.0 % -> 0.63 / 5.7 / 7.4 %; the lowest real impostor
// 0.341 -> 0.340 (PolyU; CASIA 0.345 / 0.350); synthetic impostors at 0.33 or under 5 of 4.5
// million -> none (lowest 0.3218 -> 0.3301).
inline constexpr double kCoherenceReference = 0.44;
inline constexpr double kFreedomRange[2] = {0.9, 1.1};  // each code's factor kept within
inline constexpr double kFreedomPivot = 0.25;       // below this distance the weight fades
                                                    // to none at 0 (a code is at 0 from itself)
// Score = piecewise linear in the normalised Hamming distance: 1000 at 0, 576 at
// kThresholdDistance, 0 at kZeroScoreDistance. kThresholdDistance comes from the impostor
// calibration (README.md).
inline constexpr double kThresholdDistance = 0.335;
inline constexpr double kZeroScoreDistance = 0.48;

// ---- merge ----------------------------------------------------------------------------------
inline constexpr int kMinMergeVotes = 2;            // valid votes a merged bit needs
// Captures merge when each lies within this distance of the most central one. Set on real
// distances, not on the decision threshold: real genuine pairs scatter far wider than
// synthetic ones (CASIA: 5 % of genuine pairs beyond 0.325, 1 % beyond 0.39-0.41), while
// impostor pairs come this near about once in a thousand (CASIA 850 / 940 nm: 1e-3 quantile
// 0.359 / 0.367, PolyU 0.376). A capture of another palm then slips into an enrolment about
// once in a thousand tries, and the stored template still has to pass the threshold.
inline constexpr double kMergeMaxDistance = 0.36;

// ---- identification -----------------------------------------------------------------------
inline constexpr int kDefaultShortlist = 1000;      // parameter 3's start value
inline constexpr int kMaxShortlist = 1000000;
inline constexpr int kShortCodeStride = 2;          // short code: every 2nd cell of the grid
inline constexpr int kShortCodeShift = 1;           // short-code shifts each way
inline constexpr int kRefinedShare = 10;            // the shortlist is cut to 1/this by the
inline constexpr int kMinRefined = 32;              // unturned full-code distance, to no fewer
                                                    // than this, before the full matcher
inline constexpr int kMaxSearchThreads = 64;        // threads one search may use at most
inline constexpr int kDefaultSearchThreadsCap = 8;  // default: the cores, at most this many
inline constexpr int kMinEntriesPerSearchThread = 1024; // smaller shares are not worth a thread

}  // namespace xvirpalm::params
