/*
 * Builds a small imitation of the sysfs IIO tree in a temporary folder and lets IioLidAngle search
 * it. find picks a device by its name and the presence of a raw angle channel; readDegrees then
 * reads the files and computes the angle. A bad value is therefore an error on reading, not a
 * reason to overlook the sensor.
 */
#include "platform/linux/IioLidAngle.h"

#include "fakes/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavrin {
namespace {

struct IioLidAngleTest : ::testing::Test {
    testing::TempDir dir;

    // The name file ends in a line feed, as in sysfs, and name() is expected to return it without
    // one.
    std::filesystem::path device(const std::string& id, const std::string& name) {
        const auto path = dir.path() / "bus" / "iio" / "devices" / id;
        std::filesystem::create_directories(path);
        write(path / "name", name + "\n");
        return path;
    }
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // next call reads it.
    static void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }
};

TEST_F(IioLidAngleTest, FindsTheHingeOrChromebookSensorAndNothingElse) {
    EXPECT_FALSE(IioLidAngle::find(dir.path()).has_value()); // no IIO at all
    write(device("iio:device0", "accel_3d") / "in_accel_x_raw", "12\n");
    device("iio:device1", "hinge"); // a hinge without an angle channel
    EXPECT_FALSE(IioLidAngle::find(dir.path()).has_value());
    // The match has to pass over the accelerometer and the hinge without a channel, which are both
    // still there.
    const auto cros = device("iio:device2", "cros-ec-lid-angle");
    write(cros / "in_angl_raw", "107\n");
    const auto found = IioLidAngle::find(dir.path());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name(), "cros-ec-lid-angle");
    std::string error;
    EXPECT_EQ(found->readDegrees(error), 107.0);
}

// The offset is added before scaling: (880 + 20) * 0.1 = 90. Scaling first would give 108.
TEST_F(IioLidAngleTest, RawOffsetAndScaleMakeTheAngleAndBadValuesAreErrors) {
    const auto hinge = device("iio:device3", "hinge");
    struct Row {
        const char* raw;
        const char* scale;  // nullptr: no file
        const char* offset; // nullptr: no file
        std::optional<double> expected;
    };
    const Row rows[] = {
        {"90", nullptr, nullptr, 90.0}, {"900", "0.1", nullptr, 90.0}, {"880", "0.1", "20", 90.0},
        {"abc", nullptr, nullptr, {}},  {"", nullptr, nullptr, {}},    {"12x", nullptr, nullptr, {}},
        {"90", "fast", nullptr, {}},    {"90", "1", "nan", {}},        {"1e999", nullptr, nullptr, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.raw) + " " + (row.scale ? row.scale : "-") + " " +
                     (row.offset ? row.offset : "-"));
        write(hinge / "in_angl0_raw", std::string(row.raw) + "\n");
        // The rows share one device, so files from the row before must go; removing a missing file
        // is no error. The scale's name has no channel number while the offset's has, so both
        // spellings must be found.
        std::filesystem::remove(hinge / "in_angl_scale");
        std::filesystem::remove(hinge / "in_angl0_offset");
        if (row.scale) {
            write(hinge / "in_angl_scale", row.scale);
        }
        if (row.offset) {
            write(hinge / "in_angl0_offset", row.offset);
        }
        const auto found = IioLidAngle::find(dir.path());
        ASSERT_TRUE(found.has_value());
        std::string error;
        const auto angle = found->readDegrees(error);
        if (row.expected) {
            ASSERT_TRUE(angle.has_value()) << error;
            EXPECT_NEAR(*angle, *row.expected, 1e-9);
        } else {
            EXPECT_FALSE(angle.has_value());
            EXPECT_FALSE(error.empty());
        }
    }
    // Without its raw channel the hinge no longer counts as a sensor, even if an offset or scale
    // file is left behind.
    std::filesystem::remove(hinge / "in_angl0_raw");
    EXPECT_FALSE(IioLidAngle::find(dir.path()).has_value());
}

} // namespace
} // namespace tavrin
