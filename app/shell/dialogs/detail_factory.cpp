/*
 * Maps a click's request to the dialog that displays it, and can also build every such dialog once
 * just to throw it away. The request is a variant that is only read, so the item lists are copied
 * into the dialogs and the request stays usable afterwards. The warm-up runs the same constructors
 * as a real opening, with the same toast and parent.
 */
#include "app/shell/dialogs/detail_factory.h"

#include "app/features/reviews/review_details_dialog.h"
#include "app/shell/dialogs/detail_dialogs.h"
#include "app/shell/dialogs/product_details_dialog.h"

#include <memory>

namespace velkano::shell {

namespace {

// Merges the call operators of several lambdas into one object, so that overload resolution picks
// the lambda for the alternative held.
template <class... Fs>
struct Visitor : Fs... {
  using Fs::operator()...;
};
// Lets the template arguments be deduced from the lambdas in the braces.
template <class... Fs>
Visitor(Fs...) -> Visitor<Fs...>;

}  // namespace

ui::AnimatedDialog* build_detail_dialog(const DetailRequest& request, ui::MinimalToast* toast, QWidget* parent) {
  // std::visit needs one common result type, hence the explicit return type on each lambda. A new
  // alternative without a matching lambda does not compile.
  return std::visit(Visitor{
                        [&](const ClientDetails& d) -> ui::AnimatedDialog* {
                          return new ClientDetailsDialog(d.cell, d.client_id, d.phone, d.total, d.items, toast, parent,
                                                         d.qty);
                        },
                        [&](const OnWayDetails& d) -> ui::AnimatedDialog* {
                          return new OnWayDetailsDialog(d.client_id, d.items, toast, parent);
                        },
                        [&](const PurchasedItems& d) -> ui::AnimatedDialog* {
                          return new PurchasedItemsDialog(d.client_id, d.items, toast, parent);
                        },
                        [&](const ProductDetails& d) -> ui::AnimatedDialog* {
                          return new ProductDetailsDialog(d.product, toast, parent);
                        },
                    },
                    request);
}

void prewarm_detail_dialogs(ui::MinimalToast* toast, QWidget* parent) {
  const auto discard = [](auto make) {
    // The try block sits inside the helper, so one dialog that throws does not keep the following
    // ones from being built.
    try {
      std::unique_ptr<ui::AnimatedDialog> dialog(make());
    } catch (...) {
    }
  };
  discard([&] { return new reviews::ReviewDetailsDialog(QString(), {}, toast, parent); });
  discard([&] { return new ClientDetailsDialog(QString(), QString(), QString(), QString(), {}, toast, parent); });
  discard([&] { return new OnWayDetailsDialog(QString(), {}, toast, parent); });
  discard([&] { return new PurchasedItemsDialog(QString(), {}, toast, parent); });
  discard([&] { return new ProductDetailsDialog(data::ProductMeta{}, toast, parent); });
}

}  // namespace velkano::shell
