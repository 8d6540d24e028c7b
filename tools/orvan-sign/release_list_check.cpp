/*
 * The program's own reader, listed_node_version, decides first, and only when it finds nothing is
 * a reason worked out. Either named_node_version still finds a text, which was then refused as a
 * version, or why_unnamed tells which part of the JSON is absent. A version that was taken is
 * compared with newer_than if one is given.
 */
#include "orvan-sign/release_list_check.hpp"

#include <algorithm>

#include "base/app_ids.hpp"
#include "release/manifests.hpp"
#include "release/update_plan.hpp"
#include "release/versions.hpp"

namespace orvan {
namespace {

// A text of the list as JSON writes it, so that no byte of it acts on the terminal.
std::string as_json_text(const std::string& text) {
  return Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
}

const std::string kNodeItem = "the first item with \"id\" \"" + std::string(kNodeId) + "\"";

// Why the list names no version; asked only once the program's reader found none.
std::string why_unnamed(const Json& list) {
  const Json* items = json_member(list, "items");
  if (items == nullptr || !items->is_array()) return "it has no \"items\" array";
  // Stops at the first match, so a later item with the same id doesn't count, even if it names a
  // version.
  const auto node = std::ranges::find_if(
      *items, [](const Json& item) { return json_string_member(item, "id") == kNodeId; });
  if (node == items->end())
    return "no item has \"id\" \"" + std::string(kNodeId) + "\"; add one such as {\"id\":\"" +
           std::string(kNodeId) + "\",\"release\":{\"version\":\"2.2.0\"}}";
  return kNodeItem +
         " has no string \"release\" → \"version\" (Orvan Shell reads that item alone); write "
         "one such as \"2.2.0\"";
}

}  // namespace

// The member's presence decides, not its type: {"items":5} is treated as a release list, and
// why_unnamed then reports that it has no array.
bool is_release_list(const Json& document) { return json_member(document, "items") != nullptr; }

Result<std::string> check_release_list(const Json& list,
                                       const std::optional<std::string>& newer_than) {
  const std::string none = std::string(
                               "Orvan Shell takes no node version from this list (the "
                               "window says \"") +
                           kNoReleaseList + "\"): ";
  std::optional<std::string> version = listed_node_version(list);
  if (!version) {
    std::optional<std::string> named = named_node_version(list);
    if (!named) return fail(none + why_unnamed(list));
    return fail(none + kNodeItem + " names the version " + as_json_text(*named) +
                ", which Orvan Shell doesn't take as a version; write one such as \"2.2.0\"");
  }
  if (newer_than && !is_newer(*version, *newer_than))
    return fail(as_json_text(*version) + " is not newer than " + as_json_text(*newer_than) +
                ": a user with that node is told it is " + kUpToDate);
  return "valid release list: Orvan Shell takes the node version " + as_json_text(*version);
}

}  // namespace orvan
