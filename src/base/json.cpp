#include "base/json.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <new>
#include <vector>

namespace orvan {
namespace {

// Deepest nesting of arrays and objects in the text, strings skipped.
// The parser proper decides whether the text is valid JSON.
int nesting_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{': deepest = std::max(deepest, ++depth); break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return deepest;
}

constexpr std::uint64_t kIntegerTextSubtype = 0x6f7276616e;  // "orvan"

// What a value costs in memory as the builder counts it: its slot in an
// array, or its member node and key in an object, plus the heap box of a
// string, array, object or integer text and the bytes it holds.
constexpr std::size_t kArraySlotCost = 32;
constexpr std::size_t kMemberCost = 96;
constexpr std::size_t kBoxCost = 64;

// An integer token that the library handed over as a double because no
// 64-bit integer holds it: digits only, with an optional leading "-".
bool is_integer_token(std::string_view token) {
  return token.find_first_of(".eE") == std::string_view::npos;
}

// Builds the value of one text, as the library's own builder would, within
// kMaxJsonTreeBytes. Whatever stops it (the budget, a parse error, memory
// running out), the part already built is torn down without allocating.
class TreeBuilder {
 public:
  TreeBuilder() { open_.reserve(kMaxJsonDepth + 1); }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;
  ~TreeBuilder() { release_json(root_); }

  Json take() { return std::move(root_); }
  bool over_budget() const { return over_budget_; }

  bool null() { return add(Json(nullptr), 0); }
  bool boolean(bool value) { return add(Json(value), 0); }
  bool number_integer(std::int64_t value) { return add(Json(value), 0); }
  bool number_unsigned(std::uint64_t value) { return add(Json(value), 0); }
  bool number_float(double value, const std::string& token) {
    if (!is_integer_token(token)) return add(Json(value), 0);
    // Made by the constructor, not Json::binary(), which leaves a value that
    // can't be destroyed when its allocation fails.
    Json digits(Json::binary_t(Json::binary_t::container_type(token.begin(), token.end()),
                               kIntegerTextSubtype));
    return add(std::move(digits), kBoxCost + token.size());
  }
  bool string(std::string& value) {
    const std::size_t cost = kBoxCost + value.size();
    return add(Json(std::move(value)), cost);
  }
  bool binary(Json::binary_t& /*value*/) { return false; }  // JSON text has none
  bool start_object(std::size_t /*elements*/) { return open(Json::object()); }
  bool start_array(std::size_t /*elements*/) { return open(Json::array()); }
  bool key(std::string& name) {
    if (!charge(kMemberCost + name.size())) return false;
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const Json::exception& /*error*/) {
    return false;
  }

 private:
  bool charge(std::size_t cost) {
    charged_ += cost;
    over_budget_ = charged_ > kMaxJsonTreeBytes;
    return !over_budget_;
  }

  // The slot the next value goes to: the root, a new last element of the
  // open array, or the member of the last key in the open object (a repeated
  // key's earlier value is emptied first, so replacing it allocates nothing).
  Json* place(Json&& value, std::size_t cost) {
    const bool in_array = !open_.empty() && open_.back()->is_array();
    if (!charge(cost + (in_array ? kArraySlotCost : 0))) return nullptr;
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (in_array) {
      auto& elements = open_.back()->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    Json& slot = (*open_.back())[key_];
    release_json(slot);
    slot = std::move(value);
    return &slot;
  }

  bool add(Json&& value, std::size_t cost) { return place(std::move(value), cost) != nullptr; }

  bool open(Json&& container) {
    if (open_.size() > static_cast<std::size_t>(kMaxJsonDepth)) return false;
    Json* placed = place(std::move(container), kBoxCost);
    if (placed == nullptr) return false;
    open_.push_back(placed);  // within the capacity reserved: never allocates
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;  // the arrays and objects not yet closed, innermost last
  std::string key_;
  std::size_t charged_ = 0;
  bool over_budget_ = false;
};

// The last element or member of an array or object, or nothing.
Json* last_child(Json& value) noexcept {
  if (auto* elements = value.get_ptr<Json::array_t*>())
    return elements->empty() ? nullptr : &elements->back();
  if (auto* members = value.get_ptr<Json::object_t*>())
    return members->empty() ? nullptr : &std::prev(members->end())->second;
  return nullptr;
}

// Takes out the last child of a value that has one.
void remove_last_child(Json& value) noexcept {
  if (auto* elements = value.get_ptr<Json::array_t*>()) elements->pop_back();
  else if (auto* members = value.get_ptr<Json::object_t*>())
    members->erase(std::prev(members->end()));
}

void write_value(const Json& value, std::string& out) {
  if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out += ',';
      write_value(value[i], out);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first) out += ',';
      first = false;
      out += Json(name).dump(-1, ' ', false, Json::error_handler_t::strict);
      out += ':';
      write_value(member, out);
    }
    out += '}';
  } else if (const auto digits = json_integer_text(value)) {
    out += *digits;
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::strict);
  }
}

}  // namespace

void release_json(Json& value) noexcept {
  // The path from `value` down to the container being emptied. A tree deeper
  // than the path holds is emptied from its deepest part first, then walked
  // again from the top.
  std::array<Json*, kMaxJsonDepth + 2> path{};
  std::size_t depth = 0;
  bool walk_again = false;
  path[depth++] = &value;
  while (depth > 0) {
    Json& node = *path[depth - 1];
    Json* child = last_child(node);
    if (child == nullptr) {
      if (--depth == 0 && walk_again) {
        walk_again = false;
        path[depth++] = &value;
      }
      continue;
    }
    if (last_child(*child) == nullptr) {
      remove_last_child(node);  // a childless value: destroying it allocates nothing
      continue;
    }
    if (depth == path.size()) {
      walk_again = true;
      depth = 0;
    }
    path[depth++] = child;
  }
}

Result<Json> parse_json(std::string_view text) {
  // nlohmann would skip a UTF-8 byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("not JSON");
  // nlohmann reads a NUL byte as the end of input; in JSON text it is never valid.
  if (text.find('\0') != std::string_view::npos) return fail("not JSON");
  if (nesting_depth(text) > kMaxJsonDepth) return fail("nesting too deep");
  try {
    TreeBuilder builder;
    // Strict: only JSON white space may follow the value.
    if (Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false))
      return builder.take();
    return fail(builder.over_budget() ? "too large" : "not JSON");
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}

Result<std::string> write_json(const Json& value) {
  try {
    std::string out;
    write_value(value, out);
    return out;
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

std::optional<std::string_view> json_integer_text(const Json& value) noexcept {
  const auto* bytes = value.get_ptr<const Json::binary_t*>();
  if (bytes == nullptr || !bytes->has_subtype() || bytes->subtype() != kIntegerTextSubtype)
    return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::string_view json_type_name(const Json& value) {
  return json_integer_text(value) ? "number" : value.type_name();
}

const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> json_string_member(const Json& object, std::string_view key) {
  const Json* member = json_member(object, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<std::uint64_t> json_as_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace orvan
