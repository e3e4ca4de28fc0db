/*
 * Prices an order with discounts per sku and prints what the customer owes. main fills the Order
 * through add, then calls total, which gives either a sum in cents or an Error; on an Error the
 * program prints nothing and exits with 1.
 */
#include <algorithm>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace shop {

// An order line: what, how many, at which price in cents.
struct Line {
    std::string sku;
    int quantity = 0;
    long price_cents = 0;
};

enum class Error { empty_order, negative_quantity, unknown_sku };

template <typename T> using Result = std::expected<T, Error>;

class Order {
public:
    explicit Order(std::string customer) : customer_(std::move(customer)) {}

    void add(Line line) { lines_.push_back(std::move(line)); }

    [[nodiscard]] Result<long> total(const std::map<std::string, long>& discounts) const {
        if (lines_.empty()) {
            return std::unexpected(Error::empty_order);
        }
        long sum = 0;
        for (const auto& [sku, quantity, price] : lines_) {
            if (quantity < 0) {
                return std::unexpected(Error::negative_quantity);
            }
            auto it = discounts.find(sku);
            const long off = it == discounts.end() ? 0 : it->second;
            // The discount is per unit, and one above the price makes the unit free rather than
            // lowering the sum: tea-01 adds 3 * (450 - 50) = 1200.
            sum += static_cast<long>(quantity) * std::max(0L, price - off);
        }
        return sum;
    }

    // The view borrows customer_, so it must not outlive the Order.
    std::string_view customer() const noexcept { return customer_; }

private:
    std::string customer_;
    std::vector<Line> lines_;
};

} // namespace shop

int main() {
    shop::Order order{"Ada"};
    order.add({"tea-01", 3, 450});
    order.add({.sku = "cup-02", .quantity = 1, .price_cents = 1299});
    const std::map<std::string, long> discounts = {{"tea-01", 50}};
    if (auto total = order.total(discounts); total) {
        // A string_view promises no terminating NUL, so its length goes in as the precision. Here
        // 1200 + 1299 = 2499 cents prints as 24.99.
        std::printf("%.*s owes %ld.%02ld\n", static_cast<int>(order.customer().size()),
                    order.customer().data(), *total / 100, *total % 100);
        return 0;
    }
    return 1;
}
