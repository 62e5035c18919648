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
inline constexpr double kHandLevelShare = 0.18;   // hand cut at background + this share of
                                                    // the hand-background contrast
inline constexpr double kMinHandAreaShare = 0.04;   // hand area / frame area for "a hand"
inline constexpr double kMinPalmBrightness = 70.0;  // palm mean below this: too dark
inline constexpr double kMinPalmRadiusShare = 0.11; // palm radius / frame short side: too small
inline constexpr double kBorderTouch = 1.08;        // the palm's inner disc touches a border
                                                    // nearer than this many radii
inline constexpr double kMaxWidthPerRadius = 3.0;   // a hand wider across than this many inner-
                                                    // disc radii has its palm cut off
inline constexpr double kRidgeShare = 0.95;         // palm centre: centroid of the points at
                                                    // least this deep (share of the deepest)
inline constexpr double kAxisDiscRadius = 1.8;     // the hand's axis is taken from the mask
                                                    // within this many palm radii of the centre
inline constexpr double kNearPalmRadiusShare = 0.27; // palm radius / frame short side from
                                                    // which the hand overfills the frame: the
                                                    // rotation then comes from finger valleys
inline constexpr double kMinValleyDepth = 0.22;     // finger valley depth / palm radius
inline constexpr double kValleyMinDistance = 0.55;  // valley distance from the centre, in palm
inline constexpr double kValleyMaxDistance = 2.2;   // radii: nearer or farther is no valley
inline constexpr double kValleyMaxAngleDeg = 60.0;  // valleys lie within this of "fingers up"
inline constexpr double kValleySpanDeg = 60.0;      // angle the finger valleys span at most,
                                                    // seen from the palm centre
inline constexpr double kMaxHandAngleDeg = 60.0;    // largest rotation from "fingers up" taken

// ---- region of interest --------------------------------------------------------------------
inline constexpr double kRoiSidePerRadius = 1.45;   // ROI side / palm radius
inline constexpr double kRoiAboveCentre = 0.25;    // ROI centre above the palm centre, radii
inline constexpr double kRoiMinShrink = 0.7;        // the square shrinks down to this share
                                                    // of its side to keep its corners in the
                                                    // frame (the outline: on the hand)
inline constexpr int kRoiSize = 64;                 // ROI side after normalisation, pixels
inline constexpr int kRoiOversample = 2;            // warp at this multiple, then area-average
inline constexpr int kMinRoiInputSide = 16;         // a region given as such (control function):
inline constexpr int kMaxRoiInputSide = 4096;       // its width and height, each, in this range

// ---- quality ------------------------------------------------------------------------------
inline constexpr int kSaturatedLevel = 250;         // ROI pixels from here up are saturated
inline constexpr int kDarkLevel = 20;               // ROI pixels up to here carry no texture
inline constexpr double kMaxSaturatedShare = 0.25;  // more saturated ROI: refused
inline constexpr double kMinSharpness = 2.0;        // ROI detail (grey levels) below: blurred
inline constexpr double kMinFineDetail = 2.5;       // ROI mean |Laplacian| below: blurred
inline constexpr double kSharpnessForFullQuality = 4.0;
inline constexpr int kDefaultMinQuality = 20;       // parameter 2's start value

// ---- enhancement and code -------------------------------------------------------------------
inline constexpr double kEnhanceSigma = 0.8;        // denoising blur of the ROI, pixels
inline constexpr int kOrientations = 6;             // Gabor filters, 180/6 = 30 degrees apart
inline constexpr double kGaborWavelength = 9.0;     // pixels at ROI resolution
inline constexpr double kGaborSigma = 4.0;          // envelope, pixels
inline constexpr int kGaborRadius = 8;              // kernel is (2r+1) squared
inline constexpr int kCodeStride = 2;               // one code cell per stride x stride pixels
inline constexpr int kGridCols = kRoiSize / kCodeStride;
inline constexpr int kGridRows = kRoiSize / kCodeStride;
inline constexpr int kCodeBits = 3;                 // competitive code: 6 orientations, 3 bits
inline constexpr double kMinResponseShare = 0.05;   // cells whose strongest response is below
                                                    // this share of the ROI's typical one are
                                                    // flat: masked

// ---- matching -------------------------------------------------------------------------------
inline constexpr int kMaxShift = 3;                 // cells, each way, both axes
inline constexpr int kExtraShiftAlongHand = 2;      // and this many more along the hand (rows),
                                                    // where the palm centre slides on long palms
inline constexpr int kRotationSteps = 2;            // rotations tried each way
inline constexpr double kRotationStepDeg = 3.0;
inline constexpr double kMinOverlapShare = 0.5;     // below this share of valid bits the
                                                    // distance is pulled towards 0.5
// Score = piecewise linear in the normalised Hamming distance: 1000 at 0, 576 at
// kThresholdDistance, 0 at kZeroScoreDistance. kThresholdDistance comes from the impostor
// calibration (README.md).
inline constexpr double kThresholdDistance = 0.30;
inline constexpr double kZeroScoreDistance = 0.48;

// ---- merge ----------------------------------------------------------------------------------
inline constexpr int kMinMergeVotes = 2;            // valid votes a merged bit needs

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
