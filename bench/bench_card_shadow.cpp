// Cost of the track cards' drop shadow: a page of cards (4 x 3) in a shown
// window repainted whole, and one card's hover switch (look and shadow)
// repainted, with the cards' painted shadow and, for comparison, with Qt's
// drop-shadow effect in its place (which renders each card off screen and
// blurs it on every paint). Prints the median time of many repaints.
// usage: bench_card_shadow [repaints = 60]
// Run it under an X server (DISPLAY set) for real window painting.
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/style.h"
#include "ui/track_card.h"
#include "bench_machine.h"

namespace {

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double page_ms;
    double hover_ms;
};

Figures measure(bool qt_effect, int repaints)
{
    QWidget page;
    page.setObjectName(QStringLiteral("CardsRoot"));
    page.setAttribute(Qt::WA_StyledBackground);
    auto* grid = new QGridLayout(&page);
    grid->setSpacing(18);  // as the grid lays its cards out
    std::vector<TrackCard*> cards;
    for (int i = 0; i < 12; ++i) {
        TrackRow row;
        row.id = i + 1;
        row.title = QStringLiteral("Titre %1").arg(i + 1);
        row.artist = QStringLiteral("Artiste");
        row.duration = 200 + i;
        auto* card = new TrackCard(row);
        if (qt_effect) {
            auto* effect = new QGraphicsDropShadowEffect;
            effect->setBlurRadius(card->shadow->blur_radius());
            effect->setOffset(card->shadow->offset());
            effect->setColor(card->shadow->color());
            card->setGraphicsEffect(effect);
            card->shadow = nullptr;
            // Its own hover handler would reach for the effect just deleted.
            card->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        grid->addWidget(card, i / 4, i % 4);
        cards.push_back(card);
    }
    page.resize(4 * 265 + 5 * 18, 3 * 390 + 4 * 18);
    page.show();
    QElapsedTimer waited;
    waited.start();
    while (!page.windowHandle()->isExposed() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    page.repaint();

    std::vector<double> whole, hover;
    QElapsedTimer timer;
    for (int i = 0; i < repaints; ++i) {
        timer.start();
        page.repaint();
        whole.push_back(timer.nsecsElapsed() / 1e6);
    }
    TrackCard* card = cards[5];
    for (int i = 0; i < repaints; ++i) {
        // The look and shadow change as the pointer comes and goes; the
        // repaint that follows is what the user waits for.
        timer.start();
        const bool on = i % 2 == 0;
        if (!qt_effect) {
            if (on) {
                QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
                QCoreApplication::sendEvent(card, &enter);
            } else {
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(card, &leave);
            }
        } else {
            // The card's own hover handler drives its own shadow; the same
            // switch by hand on Qt's effect.
            set_style_name(card, on ? QStringLiteral("CardSelected") : QStringLiteral("Card"));
            auto* effect = static_cast<QGraphicsDropShadowEffect*>(card->graphicsEffect());
            effect->setBlurRadius(on ? 30 : 18);
            effect->setOffset(0, on ? 10 : 6);
            effect->setColor(on ? QColor(122, 60, 255, 150) : QColor(0, 0, 0, 120));
        }
        page.repaint();
        hover.push_back(timer.nsecsElapsed() / 1e6);
    }
    return {median_of(whole), median_of(hover)};
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    app.setStyleSheet(STYLE);
    const int repaints = argc > 1 ? std::max(3, atoi(argv[1])) : 60;

    // The painted shadow is measured after its pictures are made once.
    measure(false, 3);
    const Figures painted = measure(false, repaints);
    const Figures qt = measure(true, repaints);

    std::printf("machine: %s; platform %s\n", qPrintable(bench_machine()),
                qPrintable(QGuiApplication::platformName()));
    std::printf("12 cards (4 x 3), median of %d repaints, ms:\n", repaints);
    std::printf("                          painted shadow   Qt drop-shadow effect\n");
    std::printf("  whole page repainted    %8.2f         %8.2f\n", painted.page_ms, qt.page_ms);
    std::printf("  hover on, hover off     %8.2f         %8.2f\n", painted.hover_ms, qt.hover_ms);
    return 0;
}
