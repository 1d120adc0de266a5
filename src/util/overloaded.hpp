#pragma once
// The one visitor built from lambdas, for std::visit over our variants:
// std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value).

namespace tarnwick::util {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tarnwick::util
