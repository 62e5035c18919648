/*
 * Turns still images into a video: one function lists a folder's frames, the other encodes any
 * selection of them, in the given order and with repeats allowed.
 */
#include "real_palm_video.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/videoio.hpp>

#include "xvpalm/image_file.h"

QStringList realPalmFrames(const QString &framesDir)
{
    const QDir dir(framesDir);
    QStringList files;
    for (const QString &name : dir.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

bool writeRealPalmVideo(const QStringList &frames, const QString &videoPath, int holdFrames, QString *error)
{
    if (frames.isEmpty()) {
        *error = QStringLiteral("no frames for %1").arg(videoPath);
        return false;
    }
    cv::VideoWriter writer;
    for (const QString &file : frames) {
        const cv::Mat frame = xvpalm::read_grey_image(QFile::encodeName(file).toStdString());
        if (frame.empty()) {
            *error = QStringLiteral("cannot read %1").arg(QFileInfo(file).fileName());
            return false;
        }
        // Opened only once the first image is read, because its size becomes the video's; later
        // frames must match it. At 30 frames a second, a holdFrames of 15 shows each image for
        // half a second.
        if (!writer.isOpened()
            && !writer.open(QFile::encodeName(videoPath).toStdString(), cv::CAP_FFMPEG,
                            cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, frame.size(), false)) {
            *error = QStringLiteral("cannot write %1").arg(videoPath);
            return false;
        }
        for (int k = 0; k < holdFrames; ++k)
            writer.write(frame);
    }
    // The writer's destructor closes the file on return.
    return true;
}
