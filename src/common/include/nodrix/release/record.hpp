// A release record's keys: the releases module writes the record of a
// release (its metadata, composed values and each captured layer's own
// values), and the certification reads it. Names only; pure C++.
#pragma once

namespace nodrix::release {

// The members of a release record.
inline constexpr char METADATA_KEY[] = "metadata";
inline constexpr char ATTRIBUTES_KEY[] = "attributes";
inline constexpr char LAYER_ATTRIBUTES_KEY[] = "layer_attributes";

// The keys of its metadata, in the order a record lists them; the release
// file's path comes last, where the file is known.
inline constexpr char VERSION_KEY[] = "version";
inline constexpr char TIMESTAMP_KEY[] = "timestamp";
inline constexpr char NOTES_KEY[] = "notes";
inline constexpr char GIT_COMMIT_KEY[] = "git_commit";
inline constexpr char SOURCE_KEY[] = "source";
inline constexpr char VALIDATION_SUMMARY_KEY[] = "validation_summary";
inline constexpr char LAYERS_KEY[] = "layers";
inline constexpr char PATH_KEY[] = "path";

}  // namespace nodrix::release
