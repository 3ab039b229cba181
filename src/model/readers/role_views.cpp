/*
 * Completes, in place, the views that name a base through `extends`. RoleResolver indexes the
 * views by name, follows each pending view's chain to a finished base, and then calls
 * inherit_from_base from the base end back, so that a base is complete before a role copies it.
 * The states are shared by all chains, so a view is completed once and a failed base also fails
 * the roles that reach it. Messages of all chains are joined into one error; views completed
 * before a failure stay completed.
 */
#include "model/readers/role_views.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/closest_name.h"
#include "model/readers/role_inheritance.h"

namespace tessera {

namespace {

// What the roles of one call may copy from their bases, counted in the bytes of the texts that
// declared what is copied: a base copied by many roles, or a long chain of roles, ends with an
// error instead of exhausting memory.
constexpr std::size_t kCopyBudget = std::size_t{8} << 20;

std::string label_of(std::size_t index) {
    return fmt::format("<view_{}>", index);
}

// Keeps a reference to the vector and views of the names in it, so while it lives the vector must
// not be resized and no view renamed.
class RoleResolver {
public:
    // `texts` runs parallel to `views` and needs an item for each of them. A view without
    // `extends` starts as Done, which is where walks end.
    RoleResolver(std::vector<View>& views, std::span<const std::string> texts)
        : views_(views), state_(views.size(), State::Pending) {
        by_name_.reserve(views.size());
        names_.reserve(views.size());
        declared_bytes_.reserve(views.size());
        for (std::size_t i = 0; i < views.size(); ++i) {
            by_name_.try_emplace(views[i].name, i);
            names_.push_back(views[i].name);
            declared_bytes_.push_back(texts[i].size());
            if (!views[i].extends) state_[i] = State::Done;
        }
    }

    // A failed chain does not stop the others, so one call reports several problems; only a spent
    // budget ends the loop early. The errors are moved out, so this runs once per resolver.
    std::vector<std::string> run() {
        for (std::size_t i = 0; i < views_.size() && !exhausted_; ++i)
            if (state_[i] == State::Pending) resolve_chain(i);
        return std::move(errors_);
    }

private:
    // A view is Walking only while its chain is being resolved and leaves as Done or Failed, so
    // meeting a Walking view during a walk means a cycle.
    enum class State { Pending, Walking, Done, Failed };

    // Walks from `start` along `extends` to a complete base, without recursion (chains may be
    // long), then completes the walked views from the base down.
    void resolve_chain(std::size_t start) {
        std::vector<std::size_t> chain{start};
        state_[start] = State::Walking;
        for (;;) {
            const std::size_t index = chain.back();
            const View& view = views_[index];
            // Only views with `extends` are ever Pending, and only Pending views enter a chain, so
            // there is a value here.
            const std::string& base = *view.extends;
            // Compared by name, not by index: a second view of the same name would otherwise find
            // the first one and extend it.
            if (base == view.name) {
                errors_.push_back(
                    fmt::format("[{}] `extends: {}` in {} names the view itself; a view cannot extend itself",
                                view.name, base, label_of(index)));
                return fail(chain);
            }
            auto found = by_name_.find(base);
            if (found == by_name_.end()) {
                errors_.push_back(unknown_base(view, index));
                return fail(chain);
            }
            const std::size_t base_index = found->second;
            switch (state_[base_index]) {
                case State::Pending:
                    state_[base_index] = State::Walking;
                    chain.push_back(base_index);
                    continue;
                case State::Walking: errors_.push_back(cycle(chain, base_index)); return fail(chain);
                // The base's failure already has its message, so the chain fails without another.
                case State::Failed: return fail(chain);
                case State::Done: break;
            }
            // Only the Done case gets here, since a `break` inside the switch does not leave the
            // loop.
            break;
        }
        // With a extending b, b extending c and c extending a finished d, the order is c, b, a.
        for (std::size_t k = chain.size(); k-- > 0;) {
            const std::size_t index = chain[k];
            const std::size_t base_index = by_name_.at(*views_[index].extends);
            if (declared_bytes_[base_index] > budget_) {
                const View& view = views_[index];
                errors_.push_back(
                    fmt::format("[{}] `extends: {}` in {} goes over the inheritance limit: roles may copy "
                                "at most {} MiB of their bases' declarations in all",
                                view.name, *view.extends, label_of(index), kCopyBudget >> 20));
                exhausted_ = true;
                // Views after k are already Done and stay so; the cut leaves this view and the
                // roles that depend on it to be marked Failed.
                chain.resize(k + 1);
                return fail(chain);
            }
            budget_ -= declared_bytes_[base_index];
            // The size grows with what is inherited, so long chains cost more at each step. With
            // texts of 100, 50 and 20 bytes for c, b and a, b is charged 100 and grows to 150,
            // then a is charged 150: 250 in all.
            declared_bytes_[index] += declared_bytes_[base_index];
            auto problems = inherit_from_base(views_[index], views_[base_index], label_of(index));
            if (!problems.empty()) {
                std::ranges::move(problems, std::back_inserter(errors_));
                chain.resize(k + 1);
                return fail(chain);
            }
            state_[index] = State::Done;
        }
    }

    std::string unknown_base(const View& view, std::size_t index) const {
        std::string message = fmt::format("[{}] `extends: {}` in {} names a view that does not exist", view.name,
                                          *view.extends, label_of(index));
        std::vector<std::string_view> others;
        others.reserve(names_.size());
        // The view's own name is left out, as extending itself would be refused too.
        for (std::string_view name : names_)
            if (name != view.name) others.push_back(name);
        if (auto near = closest_name(*view.extends, others)) message += fmt::format("; did you mean '{}'?", *near);
        return message;
    }

    // The chain from the first view on the cycle round to it again: "a -> b -> a".
    std::string cycle(const std::vector<std::size_t>& chain, std::size_t closing) const {
        // The chain may lead into the cycle from outside: for x, a, b with b extending a, x is
        // skipped and the message shows "a -> b -> a".
        auto first = std::ranges::find(chain, closing);
        std::vector<std::string_view> names;
        for (auto it = first; it != chain.end(); ++it) names.push_back(views_[*it].name);
        names.push_back(views_[closing].name);
        const View& view = views_[closing];
        return fmt::format("[{}] `extends: {}` in {} makes a cycle: {}", view.name, *view.extends, label_of(closing),
                           fmt::join(names, " -> "));
    }

    void fail(const std::vector<std::size_t>& chain) {
        for (std::size_t index : chain) state_[index] = State::Failed;
    }

    std::vector<View>& views_;
    std::vector<State> state_;
    std::unordered_map<std::string_view, std::size_t> by_name_;  // the first view of each name
    std::vector<std::string_view> names_;                        // in input order, for suggestions
    std::vector<std::size_t> declared_bytes_;                    // of each view's text, and of its bases' once resolved
    std::size_t budget_ = kCopyBudget;
    bool exhausted_ = false;
    std::vector<std::string> errors_;
};

}  // namespace

TextResult<void> resolve_role_views(std::vector<View>& views, std::span<const std::string> texts) {
    // Without a single `extends` the call ends here, before `texts` is read.
    if (std::ranges::none_of(views, [](const View& view) { return view.extends.has_value(); })) return {};
    std::vector<std::string> errors = RoleResolver(views, texts).run();
    if (errors.empty()) return {};
    return text_error(fmt::format("{}", fmt::join(errors, "\n")));
}

}  // namespace tessera
