#pragma once

#include "voz/anima_orvi.h"
#include "voz/atlas_de_glifos.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class OrviPintor;
class QTimer;

// What the character reads on every frame: the voice state and the two voice levels (0..1).
struct LeituraDoOrvi {
    EstadoOrvi estado = EstadoOrvi::conectando;
    double nivelOrvi = 0;
    double nivelVoce = 0;
};

// The animated character. With `animar` a per-frame ticker advances the motion and repaints;
// without it (reduced motion) the figure stands still, `adiantar` seconds into its motion, and
// is read and drawn afresh only when its inputs change. Each frame is painted into an image of
// the view's size in device pixels, then shown. The ticker runs while the view is shown and
// pauses while it is out of sight (its window not exposed), until it is painted again.
class Orvi : public QWidget {
    Q_OBJECT
public:
    using Fonte = std::function<LeituraDoOrvi()>;

    Orvi(Fonte fonte, bool animar, double adiantar, QWidget* pai = nullptr);
    ~Orvi() override;

    // The view rebuilt with a new source: without a ticker, a fresh read and a repaint, time
    // standing still; with one, the next tick reads it.
    void atualizar(Fonte fonte);

    const AnimaOrvi& anima() const { return *_anima; }
    // Counts the frames asked for: one per tick, one per rebuild without a ticker.
    int repinturas() const { return _repintar; }

protected:
    void paintEvent(QPaintEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void hideEvent(QHideEvent* evento) override;

private:
    void _ler();
    void _tique(qint64 decorridoMs);
    void _repintarAgora();

    Fonte _fonte;
    const bool _animar;
    std::unique_ptr<AnimaOrvi> _anima;
    AtlasDeGlifos _atlas;
    std::unique_ptr<OrviPintor> _pintor;
    int _repintar = 0;
    QTimer* _quadros = nullptr;
    qint64 _inicio = 0;
    qint64 _ultimo = 0;
    QImage _imagem;
};
