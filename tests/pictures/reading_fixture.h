// A test reading pictures it makes in a folder of its own: a refusal is a
// failure of the test, and reads as a null picture.
#pragma once

#include "pictures/read/picture_reader.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace koyomira::test {

class PictureReadingTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    QImage read(const QString &file, const PictureRequest &request, PictureInfo *info = nullptr)
    {
        try {
            return ReadPicture(file, request, Qt::white, info);
        } catch (const PictureError &error) {
            ADD_FAILURE() << "refused: " << error.what();
            return {};
        }
    }
};

} // namespace koyomira::test
