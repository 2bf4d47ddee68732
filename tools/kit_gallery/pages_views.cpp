// Gallery page of the data views: a table section with the row under the pointer washed and a
// pressed cell, and product pictures: the placeholder and pictures decoded from a local copy
// found through an image index that the page writes for itself (no network is asked).
#include "app/ui/widgets/widgets.h"
#include "tools/kit_gallery/gallery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velkano::gallery {

namespace {

// Builds a gallery page with a filled table beside three product pictures, then puts the table
// into a hovered and pressed state. The page is registered with two callbacks: build_views makes
// the widgets, and stage_views finds the table again by its object name and acts on it, so it
// needs the built page. The temporary folder is prepared before any picture widget exists. The
// article below ties things together: it names the drawn file, stands in the index address and is
// passed to the picture widgets.
constexpr char kArticle[] = "123456789";

// A folder that stands in for RU Zadar's: the index and one saved picture (a drawn product).
// APPDATA points at it before the picture service first reads its index path.
QTemporaryDir& ru_zadar_folder() {
  // Both statics are set up on the first call, in this order, because the lambda reads dir.path().
  // Later calls return the same folder without drawing again, and it stays on disk until the
  // process ends.
  static QTemporaryDir dir;
  static const bool prepared = [] {
    qputenv("APPDATA", dir.path().toUtf8());
    const QString pictures = QDir(dir.path()).filePath(QStringLiteral("com.example/wb_dudov_desktop"));
    QDir().mkpath(pictures);
    const QString saved = QDir(pictures).filePath(QStringLiteral("%1.png").arg(QLatin1String(kArticle)));
    QImage image(360, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 480);
    sky.setColorAt(0, QColor(236, 229, 246));
    sky.setColorAt(1, QColor(196, 181, 253));
    // A new QImage has uninitialised pixels; filling the whole rectangle gives each one a value
    // before the shirt is drawn.
    p.fillRect(image.rect(), sky);
    QPainterPath shirt;  // a T-shirt on a plain ground
    shirt.moveTo(120, 110);
    shirt.lineTo(60, 150);
    shirt.lineTo(85, 205);
    shirt.lineTo(120, 190);
    shirt.lineTo(120, 380);
    shirt.lineTo(240, 380);
    shirt.lineTo(240, 190);
    shirt.lineTo(275, 205);
    shirt.lineTo(300, 150);
    shirt.lineTo(240, 110);
    // The neckline runs back to the starting point and closes the outline. With both control
    // points at y = 140 it dips to y = 132.5 in the middle.
    shirt.cubicTo(220, 140, 140, 140, 120, 110);
    p.setPen(QPen(QColor(60, 30, 110), 4));
    p.setBrush(QColor(124, 58, 237));
    p.drawPath(shirt);
    p.setPen(QPen(QColor(255, 255, 255), 6));
    p.drawText(QRectF(120, 230, 120, 60), Qt::AlignCenter, QStringLiteral("WB"));
    // Ends painting before the image is saved; the painter would otherwise stay active on it until
    // the lambda returns.
    p.end();
    image.save(saved, "PNG");
    // Only the %1 segment follows kArticle. The vol and part segments are literals that match its
    // first four and six digits.
    const QString address = QStringLiteral("https://basket-12.wbbasket.ru/vol1234/part123456/%1/images/big/1.webp")
                                .arg(QLatin1String(kArticle));
    QFile index(QDir(pictures).filePath(QStringLiteral("cached_image_data.txt")));
    index.open(QIODevice::WriteOnly);
    index.write(
        QStringLiteral("{\"savedImages\":[{\"imageUrl\":\"%1\",\"filePath\":\"%2\"}]}").arg(address, saved).toUtf8());
    return true;
  }();
  (void)prepared;
  return dir;
}

// Adding the picture to the layout makes `box` its parent, whatever parent it was created with.
// The closing stretch keeps picture and caption together at the top when the box is given more
// height.
QWidget* captioned(QWidget* picture, const QString& caption, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(picture, 0, Qt::AlignHCenter);
  auto* label = new QLabel(caption, box);
  label->setAlignment(Qt::AlignHCenter);
  label->setStyleSheet(QStringLiteral("font-size: 12px;"));
  column->addWidget(label);
  column->addStretch();
  return box;
}

void build_views(GalleryWindow& w) {
  ru_zadar_folder();
  QWidget* area = w.central_widget()->findChild<QWidget*>(QStringLiteral("ContentArea"));
  auto* header = new QLabel(QStringLiteral("Склад"), area);
  header->setObjectName(QStringLiteral("title_label"));
  w.content()->addWidget(header);

  auto* row = new QHBoxLayout();
  row->setSpacing(24);
  auto* table = new ui::RippledTableView(area);
  table->setObjectName(QStringLiteral("gallery_view"));
  // The table is the model's parent because setModel does not take ownership.
  auto* model = new QStandardItemModel(14, 5, table);
  model->setHorizontalHeaderLabels({QStringLiteral("Ячейка"), QStringLiteral("Клиент"), QStringLiteral("Телефон"),
                                    QStringLiteral("Товаров"), QStringLiteral("Сумма")});
  // Values derive from the row number, so each run shows the same table: row 5 gives 219,
  // 48214335, +799*****1235, 2 and 5810 ₽.
  for (int r = 0; r < 14; ++r) {
    model->setItem(r, 0, new QStandardItem(QString::number(214 + r)));
    model->setItem(r, 1, new QStandardItem(QString::number(48213770 + r * 113)));
    model->setItem(r, 2, new QStandardItem(QStringLiteral("+799*****%1").arg(1200 + r * 7)));
    model->setItem(r, 3, new QStandardItem(QString::number(1 + r % 4)));
    model->setItem(r, 4, new QStandardItem(QStringLiteral("%1 ₽").arg((r + 2) * 830)));
  }
  table->setModel(model);
  // Column 1 is also the column of the cell that stage_views presses.
  table->set_clickable_columns({1});
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->setAlternatingRowColors(true);
  table->setColumnWidth(0, 110);
  table->setColumnWidth(1, 170);
  table->setColumnWidth(2, 190);
  table->setColumnWidth(3, 110);
  row->addWidget(table, 1);

  auto* pictures = new QWidget(area);
  auto* grid = new QVBoxLayout(pictures);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(section_title(QStringLiteral("Фото товара"), pictures));
  auto* small = new QHBoxLayout();
  small->addWidget(
      captioned(new ui::ProductImageWidget(QStringLiteral("—"), pictures), QStringLiteral("Нет фото"), pictures));
  small->addWidget(
      captioned(new ui::ProductImageWidget(QLatin1String(kArticle), pictures), QStringLiteral("88 × 112"), pictures));
  grid->addLayout(small);
  grid->addWidget(captioned(new ui::ProductImageWidget(QLatin1String(kArticle), pictures, QSize(170, 224)),
                            QStringLiteral("170 × 224"), pictures));
  grid->addStretch();
  row->addWidget(pictures, 0);
  w.content()->addLayout(row, 1);
}

void stage_views(GalleryWindow& w) {
  auto* table = w.findChild<ui::RippledTableView*>(QStringLiteral("gallery_view"));
  if (table == nullptr) return;
  // The pointer rests over row 2; cell (5, 1) is held down.
  QWidget* viewport = table->viewport();
  // visualRect answers in viewport coordinates, so the event goes to the viewport and not to the
  // table itself.
  const QPoint over = table->visualRect(table->model()->index(2, 2)).center();
  QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(viewport->mapToGlobal(over)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  // sendEvent has delivered the move by now; jumping to the end of the animation shows the wash at
  // its final value.
  table->hover_animation()->setCurrentTime(table->hover_animation()->duration());
  const QModelIndex held = table->model()->index(5, 1);
  // The ripple starts 40 px left of the centre, about 45 px into the 170 px column.
  table->ripple_delegate()->press_ripple(held, QPointF(table->visualRect(held).center() - QPoint(40, 0)));
}

}  // namespace

void register_view_pages() {
  register_page({QStringLiteral("views"), QSize(1280, 800), true, build_views, stage_views, 900});
}

}  // namespace velkano::gallery
