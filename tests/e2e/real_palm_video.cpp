#include "real_palm_video.h"

#include <QDir>
#include <QFile>

#include <opencv2/videoio.hpp>

#include "xvpalm/image_file.h"

bool writeRealPalmVideo(const QString &framesDir, const QString &videoPath, int holdFrames, QString *error)
{
    const QStringList names = QDir(framesDir).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        *error = QStringLiteral("no BMP files in %1").arg(framesDir);
        return false;
    }
    cv::VideoWriter writer;
    for (const QString &name : names) {
        const cv::Mat frame = xvpalm::read_grey_image(QFile::encodeName(QDir(framesDir).filePath(name)).toStdString());
        if (frame.empty()) {
            *error = QStringLiteral("cannot read %1").arg(name);
            return false;
        }
        if (!writer.isOpened()
            && !writer.open(QFile::encodeName(videoPath).toStdString(), cv::CAP_FFMPEG,
                            cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, frame.size(), false)) {
            *error = QStringLiteral("cannot write %1").arg(videoPath);
            return false;
        }
        for (int k = 0; k < holdFrames; ++k)
            writer.write(frame);
    }
    return true;
}
