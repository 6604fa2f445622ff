#include "telas/projeto/lista_da_conversa.h"

#include "ui/controles/tema.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Rows this many view heights above or below what is shown are built before they come into
// sight; views farther than `alturasAteLonge` view heights are let go.
constexpr int alturasDePerto = 1;
constexpr int alturasAteLonge = 3;
// Measuring a new view can move the rows near it; a few passes settle what is shown.
constexpr int passosDaLista = 4;

} // namespace

ListaDaConversa::ListaDaConversa(Dados dados, QWidget* pai)
    : QAbstractScrollArea(pai), m_dados(std::move(dados)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // The views draw over the page, not over a text field's base: labels inherit their text
    // role from this one, and under Base they would draw in Text instead of the colour set.
    viewport()->setBackgroundRole(QPalette::Window);
    // The viewport draws the screen's background itself, so that a scroll moves the pixels
    // already drawn and paints only the strip that comes into sight.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(20);
    // The views near what is shown come one a pass once the frame is drawn, in the passes
    // between the person's moves, so that a scroll step finds them made.
    m_completar = new QTimer(this);
    m_completar->setSingleShot(true);
    connect(m_completar, &QTimer::timeout, this, [this] {
        m_faltam = false;
        m_completando = true;
        assentar();
        m_completando = false;
    });
}

QWidget* ListaDaConversa::vista(qsizetype linha) const {
    return linha >= 0 && linha < linhas() ? m_linhas[size_t(linha)].vista : nullptr;
}

QList<QWidget*> ListaDaConversa::vistas() const {
    QList<QWidget*> r;
    for (const Linha& l : m_linhas)
        if (l.vista)
            r << l.vista;
    return r;
}

bool ListaDaConversa::completa() const {
    return !m_completar->isActive() && !m_pedido;
}

int ListaDaConversa::distanciaDoFim() const {
    const QScrollBar* barra = verticalScrollBar();
    return barra->maximum() - barra->value();
}

void ListaDaConversa::irAoFim() {
    m_noFim = true;
    assentar();
}

void ListaDaConversa::definirLinhas(const std::vector<qsizetype>& deOnde) {
    std::vector<Linha> novas(deOnde.size());
    std::vector<bool> usada(m_linhas.size(), false);
    qsizetype ancora = -1;
    for (size_t i = 0; i < deOnde.size(); ++i) {
        const qsizetype de = deOnde[i];
        if (de < 0 || de >= linhas() || usada[size_t(de)])
            continue;
        usada[size_t(de)] = true;
        novas[i] = std::exchange(m_linhas[size_t(de)], Linha{});
        if (de == m_ancora)
            ancora = qsizetype(i);
    }
    for (Linha& l : m_linhas) {
        if (l.vista) {
            // Later: the view may be the one whose click led here.
            l.vista->hide();
            l.vista->deleteLater();
        }
    }
    m_linhas = std::move(novas);
    if (ancora >= 0) {
        m_ancora = ancora;
    } else if (!m_noFim) {
        // The row read went: the one now in its place takes over.
        m_ancora = std::clamp<qsizetype>(m_ancora, 0, std::max<qsizetype>(0, linhas() - 1));
        m_desvio = 0;
    }
    _pedirAssentar();
}

// Measured on the whole width, as the column below the list is, so that the scroll bar showing
// neither narrows nor shifts the messages against the bars and the box.
int ListaDaConversa::_larguraInterna() const {
    return std::max(
        0, std::min({m_dados.larguraMaxima, width() - 2 * m_dados.lado, viewport()->width()}));
}

void ListaDaConversa::_posicoes() {
    m_topos.resize(m_linhas.size());
    int y = m_dados.acima;
    for (size_t i = 0; i < m_linhas.size(); ++i) {
        m_topos[i] = y;
        y += m_linhas[i].altura + m_dados.espaco;
    }
    m_altura = m_linhas.empty() ? 0 : y - m_dados.espaco + m_dados.abaixo;
}

qsizetype ListaDaConversa::_linhaEm(int y) const {
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(m_topos.cbegin(), m_topos.cend(), y);
    return std::max<qsizetype>(0, qsizetype(it - m_topos.cbegin()) - 1);
}

void ListaDaConversa::_guardarAncora() {
    if (m_topos.empty()) {
        m_ancora = 0;
        m_desvio = 0;
        return;
    }
    const int topo = verticalScrollBar()->value();
    m_ancora = _linhaEm(topo);
    // The first row that starts in the view, rather than one cut by its top edge: what the
    // reader reads stays put when the cut one above it grows.
    const size_t seguinte = size_t(m_ancora) + 1;
    if (m_topos[size_t(m_ancora)] < topo && seguinte < m_topos.size() &&
        m_topos[seguinte] < topo + viewport()->height())
        m_ancora = qsizetype(seguinte);
    // And one already measured: a row still at its estimate (one that came into sight faster
    // than the views near it were made) takes its real height without moving what is read.
    while (m_linhas[size_t(m_ancora)].largura < 0 && size_t(m_ancora) + 1 < m_topos.size() &&
           m_topos[size_t(m_ancora) + 1] < topo + viewport()->height())
        ++m_ancora;
    m_desvio = topo - m_topos[size_t(m_ancora)];
    // A row taller than the view read from its middle (a long reply): what is at the view's top
    // inside it keeps its place when the blocks above it in the row take their real heights.
    m_referencia = nullptr;
    QWidget* linha = m_linhas[size_t(m_ancora)].vista;
    if (linha && m_desvio > 0) {
        if (QWidget* w = linha->childAt(linha->width() / 2, m_desvio)) {
            m_referencia = w;
            m_desvioDaReferencia = w->mapTo(linha, QPoint()).y();
        }
    }
}

int ListaDaConversa::_seguirReferencia() {
    QWidget* linha = vista(m_ancora);
    if (m_noFim || !m_referencia || !linha || !linha->isAncestorOf(m_referencia))
        return 0;
    const int agora = m_referencia->mapTo(linha, QPoint()).y();
    const int movido = agora - m_desvioDaReferencia;
    m_desvioDaReferencia = agora;
    m_desvio += movido;
    return movido;
}

int ListaDaConversa::_medir(QWidget* vista, int largura) const {
    int h = vista->hasHeightForWidth() ? vista->heightForWidth(largura) : -1;
    if (h < 0)
        h = vista->sizeHint().height();
    return std::clamp(h, vista->minimumHeight(), vista->maximumHeight());
}

void ListaDaConversa::_pedirAssentar() {
    if (m_pedido)
        return;
    m_pedido = true;
    QTimer::singleShot(0, this, [this] {
        if (m_pedido)
            assentar();
    });
}

void ListaDaConversa::assentar() {
    m_pedido = false;
    // Nothing is built for a list not shown: its width is not known yet.
    if (m_assentando || !isVisible())
        return;
    m_assentando = true;
    const int largura = _larguraInterna();
    const int alturaDaVista = viewport()->height();
    const int x = std::min((width() - largura) / 2, viewport()->width() - largura);
    for (size_t i = 0; i < m_linhas.size(); ++i) {
        Linha& l = m_linhas[i];
        // Never measured: an estimate at this width. Measured at another width: that height
        // stands for this one until the row is built again.
        if (l.largura == -1 && !l.vista) {
            l.altura = std::max(1, m_dados.estimar(qsizetype(i), largura));
            l.largura = -2;
        }
    }

    int topo = 0;
    int feitasPerto = 0;
    // The views made in this pass: they are drawn whole anyway.
    std::vector<QWidget*> novas;
    bool faltam = false;
    const auto topoDaVista = [&] {
        const int maximo = std::max(0, m_altura - alturaDaVista);
        if (m_noFim || m_topos.empty())
            return maximo;
        return std::clamp(m_topos[size_t(m_ancora)] + m_desvio, 0, maximo);
    };
    for (int passo = 0; passo < passosDaLista; ++passo) {
        _posicoes();
        m_ancora = std::clamp<qsizetype>(m_ancora, 0, std::max<qsizetype>(0, linhas() - 1));
        _seguirReferencia();
        topo = topoDaVista();
        const int de = topo - alturasDePerto * alturaDaVista;
        const int ate = topo + (1 + alturasDePerto) * alturaDaVista;
        bool mudou = false;
        for (size_t i = 0; i < m_linhas.size(); ++i) {
            Linha& l = m_linhas[i];
            const bool naVista = m_topos[i] < topo + alturaDaVista && m_topos[i] + l.altura > topo;
            const bool perto = m_topos[i] < ate && m_topos[i] + l.altura > de;
            // What is shown is built now; what is near comes one view a pass in the passes
            // that follow (`m_completar`), so that a scroll step builds only what comes into
            // sight, and seldom that.
            if (!l.vista && perto && !naVista) {
                if (feitasPerto >= (m_completando ? 1 : 0)) {
                    faltam = true;
                    continue;
                }
                ++feitasPerto;
            }
            if (!l.vista && perto) {
                l.vista = m_dados.fazer(qsizetype(i), viewport());
                // Drawn on the page's background, which it fills itself: an opaque view that
                // moves (the newest end following a reply that grows) has what it drew moved
                // with it, rather than all of it painted again.
                l.vista->setBackgroundRole(QPalette::Window);
                l.vista->setAutoFillBackground(true);
                novas.push_back(l.vista);
                // Placed where it will show, then shown: its polish may build it again.
                l.vista->setGeometry(x, m_topos[i] - topo, largura, l.altura);
                l.vista->show();
                l.largura = -2;
            }
            if (!l.vista)
                continue;
            const int h = _medir(l.vista, largura);
            if (h != l.altura || l.largura != largura) {
                mudou = mudou || h != l.altura;
                l.altura = h;
                l.largura = largura;
            }
        }
        if (!mudou)
            break;
    }

    if (!novas.empty())
        _ordenarVistas();

    // Views far from what is shown go; one holding the focus stays.
    const QWidget* foco = QApplication::focusWidget();
    for (size_t i = 0; i < m_linhas.size(); ++i) {
        Linha& l = m_linhas[i];
        if (!l.vista || (foco && l.vista->isAncestorOf(foco)))
            continue;
        if (m_topos[i] + l.altura < topo - alturasAteLonge * alturaDaVista ||
            m_topos[i] > topo + (1 + alturasAteLonge) * alturaDaVista) {
            if (m_dados.soltar)
                m_dados.soltar(qsizetype(i), l.vista);
            l.vista->hide();
            l.vista->deleteLater();
            l.vista = nullptr;
        }
    }

    QScrollBar* barra = verticalScrollBar();
    const auto colocar = [&] {
        m_ajustando = true;
        barra->setRange(0, std::max(0, m_altura - alturaDaVista));
        barra->setPageStep(alturaDaVista);
        barra->setValue(topo);
        m_ajustando = false;
        // A short conversation sits at the bottom.
        const int base = std::max(0, alturaDaVista - m_altura);
        // When every view that keeps its size moves by the same amount (a scroll, or the newest
        // end following a reply that grew), what is drawn is moved with them and only what
        // comes into sight, or changed, is painted again.
        std::optional<int> passo;
        for (size_t i = 0; i < m_linhas.size(); ++i) {
            const Linha& l = m_linhas[i];
            if (!l.vista || l.vista->size() != QSize(largura, l.altura) || l.vista->x() != x ||
                std::find(novas.cbegin(), novas.cend(), l.vista) != novas.cend())
                continue;
            const int d = base + m_topos[i] - topo - l.vista->y();
            if (passo && *passo != d) {
                passo.reset();
                break;
            }
            passo = d;
        }
        if (passo && *passo != 0 && std::abs(*passo) < alturaDaVista)
            viewport()->scroll(0, *passo);
        for (size_t i = 0; i < m_linhas.size(); ++i) {
            const Linha& l = m_linhas[i];
            if (l.vista)
                l.vista->setGeometry(x, base + m_topos[i] - topo, largura, l.altura);
        }
    };
    colocar();
    // Placed at its new height, the row read may have moved what the reader reads within it
    // (its own layout settles as it is resized): placed again so that it stays.
    if (_seguirReferencia() != 0) {
        topo = topoDaVista();
        colocar();
    }
    // The range may have shown or hidden the scroll bar: the width changed, measure again.
    if (_larguraInterna() != largura)
        _pedirAssentar();
    if (!m_noFim)
        _guardarAncora();
    m_assentando = false;
    if (faltam) {
        // After the frame that shows this pass (its paint starts the timer again at once);
        // a frame's time at most when nothing paints.
        m_faltam = true;
        if (!m_completar->isActive())
            m_completar->start(16);
    }
}

// Tab takes a view's stops in the order of its children, which is the order they were made in:
// a row built after the ones below it (the reader went up, or its view was made again) goes to
// its place among them.
void ListaDaConversa::_ordenarVistas() {
    const QObjectList& filhos = viewport()->children();
    qsizetype antes = -1;
    bool emOrdem = true;
    for (const Linha& l : m_linhas) {
        if (!l.vista)
            continue;
        const qsizetype i = filhos.indexOf(l.vista);
        emOrdem = emOrdem && i > antes;
        antes = i;
    }
    if (emOrdem)
        return;
    // Each raised view goes last: raised in the rows' order, they end in it.
    for (const Linha& l : m_linhas)
        if (l.vista)
            l.vista->raise();
}

void ListaDaConversa::scrollContentsBy(int, int) {
    if (m_ajustando)
        return;
    // The reader moved the list: its place is where it is now.
    const QScrollBar* barra = verticalScrollBar();
    m_noFim = barra->value() >= barra->maximum();
    _guardarAncora();
    assentar();
    emit rolada();
}

bool ListaDaConversa::viewportEvent(QEvent* e) {
    switch (e->type()) {
    case QEvent::Paint:
        QPainter(viewport()).fillRect(static_cast<QPaintEvent*>(e)->rect(), Tema::de(this).fundo);
        // The views near what is shown come once the frame is drawn.
        if (m_faltam)
            m_completar->start(0);
        return true;
    case QEvent::Resize:
    case QEvent::Show:
        // Laid out before the paint that follows.
        assentar();
        break;
    case QEvent::LayoutRequest:
        // A view's height hint changed (its content grew, or its own layout settled).
        assentar();
        return true;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(e);
}
