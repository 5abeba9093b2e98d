/*
 * Gives the preference keys one shared spelling for the code that reads and writes them. Changing
 * a string's text, unlike its constant's name, loses sight of values already stored under it.
 */
#pragma once

namespace tavrin::PreferenceKeys {

inline constexpr const char* armWithRightClick = "armWithRightClick";
inline constexpr const char* armWithShortcut = "armWithShortcut";
inline constexpr const char* gestureEnabled = "gestureEnabled";
inline constexpr const char* playCloseAnimation = "playCloseAnimation";
inline constexpr const char* staysArmed = "staysArmed";
// Read as a boolean by the low-battery hooks, while the percent key below is read as an integer.
inline constexpr const char* lowBatteryDisarm = "lowBatteryDisarm";
inline constexpr const char* lowBatteryDisarmPercent = "lowBatteryDisarmPercent";
inline constexpr const char* thermalDisarm = "thermalDisarm";
inline constexpr const char* onboardingCompleted = "onboardingCompleted";
inline constexpr const char* tavrinEnabled = "tavrinEnabled";
inline constexpr const char* settingsSelectedTab = "settingsSelectedTab";
inline constexpr const char* lastBackgroundUpdateCheck = "lastBackgroundUpdateCheck";

} // namespace tavrin::PreferenceKeys
