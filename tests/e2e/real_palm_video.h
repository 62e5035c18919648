// A video made at test time from real near-infrared frames, as someone would record a hand held
// over a camera: each frame for a while, then the next.
#pragma once

#include <QString>
#include <QStringList>

// The BMP files of `framesDir` in name order (empty when there are none).
QStringList realPalmFrames(const QString &framesDir);

// Writes the image files `frames`, in this order, each held for `holdFrames` frames, to an MJPG
// video at `videoPath`. False, with `error`, when there are none or it cannot be written.
bool writeRealPalmVideo(const QStringList &frames, const QString &videoPath, int holdFrames, QString *error);
