// A video made at test time from real near-infrared frames, as someone would record a hand held
// over a camera: each frame for a while, then the next.
#pragma once

#include <QString>

// Writes the BMP files of `framesDir`, in name order, each held for `holdFrames` frames, to an
// MJPG video at `videoPath`. False, with `error`, when there are none or it cannot be written.
bool writeRealPalmVideo(const QString &framesDir, const QString &videoPath, int holdFrames, QString *error);
