#include "ui/conversa/lista_passos.h"

#include "nucleo/cores.h"
#include "nucleo/textos.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/conversa/cabecalho_dobravel.h"
#include "ui/controles/botao.h"
#include "ui/controles/coluna_em_grupos.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/voz/legendas_da_camada.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/conversa/texto_digitando.h"
#include "ui/conversa/textos_da_conversa.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using camada_orvi_detalhe::TextoLimitado;

namespace {

constexpr QRgb _violetaDoAgente = 0xFF7C5CFF;
constexpr qreal _tamanhoDoDetalhe = 11;
constexpr qreal _alturaDaLinha = 1.5;
// One detail line is 11 × 1.5 px tall: the icon, label and counts sit on the first one.
const int _linhaDoDetalhe = int(std::ceil(_tamanhoDoDetalhe * _alturaDaLinha));

EstiloDeTexto _estiloDoDetalhe(const Cores& c) {
    EstiloDeTexto e;
    e.familia = u"Geist Mono"_s;
    e.tamanho = _tamanhoDoDetalhe;
    e.alturaDaLinha = _alturaDaLinha;
    e.cor = c.texto2;
    return e;
}

void _corDaLinha(QLabel* l, const QColor& cor) {
    // A palette set anew is sent to the label and polished again, even when it is the same.
    if (l->testAttribute(Qt::WA_SetPalette) && l->palette().color(QPalette::WindowText) == cor)
        return;
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, cor);
    l->setPalette(p);
}

bool _pensandoComTexto(const Passo& p) {
    return p.tipo == TipoPasso::pensando && !p.texto.trimmed().isEmpty();
}

QColor _corDoPasso(const Passo& p, const Cores& c) {
    if (p.aviso)
        return c.ambar;
    switch (p.tipo) {
    case TipoPasso::pensando:
        return c.texto3;
    case TipoPasso::lendo:
    case TipoPasso::comando:
    case TipoPasso::texto:
        return c.texto2;
    case TipoPasso::escrevendo:
    case TipoPasso::nota:
        return c.azul;
    case TipoPasso::build:
        // Green also while it has no result yet.
        return p.ok == false ? c.vermelho : c.verde;
    case TipoPasso::erro:
        return c.vermelho;
    case TipoPasso::permissao:
        return c.ambar;
    case TipoPasso::qualidade:
        if (p.texto.startsWith(u"aprovado"_s))
            return c.verde;
        if (p.texto.startsWith(u"pendente"_s) || p.texto.startsWith(u"build_falhou"_s))
            return c.ambar;
        return c.texto2;
    case TipoPasso::agente:
        return QColor::fromRgba(_violetaDoAgente);
    }
    return c.texto2;
}

// The icon's name (read back by tests) and drawing.
std::pair<QString, QIcon> _iconeDoPasso(const Passo& p) {
    if (p.aviso)
        return {u"info"_s, Icones::info()};
    switch (p.tipo) {
    case TipoPasso::pensando:
        return {u"tres_pontos"_s, Icones::tresPontos()};
    case TipoPasso::lendo:
        return {u"olho"_s, Icones::olho()};
    case TipoPasso::escrevendo:
        return {u"lapis"_s, Icones::lapis()};
    case TipoPasso::comando:
        return {u"terminal"_s, Icones::terminal()};
    case TipoPasso::build:
        return {u"chave_inglesa"_s, Icones::chaveInglesa()};
    case TipoPasso::erro:
        return {u"erro"_s, Icones::erro()};
    case TipoPasso::permissao:
        return {u"cadeado"_s, Icones::cadeado()};
    case TipoPasso::qualidade:
        return {u"selo_verificado"_s, Icones::seloVerificado()};
    case TipoPasso::agente:
        return {u"hub"_s, Icones::hub()};
    case TipoPasso::nota:
        return {u"marcador_check"_s, Icones::marcadorCheck()};
    case TipoPasso::texto:
        break;
    }
    return {u"conversa"_s, Icones::conversa()};
}

QString _rotuloDoTipo(TipoPasso tipo) {
    return T::x(u"passo_"_s + nomeDoTipoPasso(tipo));
}

} // namespace

// ---- LinhaPasso

LinhaPasso::LinhaPasso(const Passo& passo, bool animar, QWidget* pai)
    : QWidget(pai), _passo(passo), _animar(animar) {
    _fila = new QHBoxLayout(this);
    _fila->setContentsMargins(0, 0, 0, 0);
    _fila->setSpacing(0);

    auto* casaDoIcone = new QVBoxLayout;
    casaDoIcone->setContentsMargins(0, (_linhaDoDetalhe - 12) / 2, 0, 0);
    _icone = new IconeDoPlano(12, this);
    casaDoIcone->addWidget(_icone);
    casaDoIcone->addStretch();
    _fila->addLayout(casaDoIcone);
    _fila->addSpacing(7);

    _rotulo = new QLabel(this);
    _rotulo->setTextFormat(Qt::PlainText);
    _rotulo->setFont(fonteDosControles(_tamanhoDoDetalhe, 400, true));
    _rotulo->setFixedSize(78, _linhaDoDetalhe);
    _rotulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _fila->addWidget(_rotulo, 0, Qt::AlignTop);

    // A layout, not a widget: a nested layout passes the detail's height for its width on.
    _layoutDoDetalhe = new QVBoxLayout;
    _layoutDoDetalhe->setContentsMargins(0, 0, 0, 0);
    _fila->addLayout(_layoutDoDetalhe, 1);

    _mais = new QLabel(this);
    _menos = new QLabel(this);
    for (QLabel* l : {_mais, _menos}) {
        l->setTextFormat(Qt::PlainText);
        l->setFont(fonteDosControles(_tamanhoDoDetalhe, 400, true));
        l->setFixedHeight(_linhaDoDetalhe);
        l->setAlignment(Qt::AlignVCenter);
        l->hide();
    }
    _fila->addSpacing(8);
    _fila->addWidget(_mais, 0, Qt::AlignTop);
    _fila->addSpacing(5);
    _fila->addWidget(_menos, 0, Qt::AlignTop);
    _casaDoSelo = new QVBoxLayout;
    _casaDoSelo->setContentsMargins(0, 0, 0, 0);
    _casaDoSelo->addStretch();
    _fila->addLayout(_casaDoSelo);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _aplicar();
}

QString LinhaPasso::textoDoDetalhe(const Passo& p) {
    if (p.tipo == TipoPasso::pensando && p.texto.trimmed().isEmpty())
        return T::x(u"passo_esperando"_s);
    if (p.tipo == TipoPasso::qualidade)
        return textoDaQualidade(p.texto);
    if (p.tipo == TipoPasso::nota)
        return textoDaNota(p.texto);
    if (p.arquivo)
        return *p.arquivo;
    return p.texto.trimmed();
}

void LinhaPasso::definir(const Passo& passo, bool animar) {
    if (passo == _passo && animar == _animar)
        return;
    const bool textoMudou = passo.texto != _passo.texto;
    _passo = passo;
    _animar = animar;
    if (_digitando && _pensandoComTexto(passo) && textoMudou) {
        // An animated row types only the new part; a still one is made again so that its
        // text shows at once.
        if (animar)
            _digitando->definirTexto(passo.texto);
        else {
            delete _digitando;
            _digitando = nullptr;
        }
    }
    _aplicar();
}

void LinhaPasso::reusar(const Passo& passo, bool animar) {
    if (passo == _passo && animar == _animar)
        return;
    delete _digitando;
    _digitando = nullptr;
    _passo = passo;
    _animar = animar;
    _aplicar();
}

void LinhaPasso::_aplicar() {
    const Cores& c = Tema::de(this);
    const bool comDigitacao = _pensandoComTexto(_passo);
    if (comDigitacao) {
        if (_detalhe) {
            delete _detalhe;
            _detalhe = nullptr;
        }
        if (!_digitando) {
            _digitando = new TextoDigitando(_passo.texto, _animar, this);
            _digitando->definirMaxLinhas(2);
            _digitando->installEventFilter(this);
            _layoutDoDetalhe->addWidget(_digitando);
        }
    } else {
        if (_digitando) {
            delete _digitando;
            _digitando = nullptr;
        }
        if (!_detalhe) {
            _detalhe = new TextoLimitado(_estiloDoDetalhe(c), 4, this);
            _detalhe->definirAlinhamento(Qt::AlignLeft);
            _detalhe->installEventFilter(this);
            _layoutDoDetalhe->addWidget(_detalhe);
        }
        _detalhe->definirTexto(textoDoDetalhe(_passo));
    }
    // The colours before a label is first shown: showing polishes it, and the application's
    // style sheet keeps the palette a label had then and puts it back when the label is
    // polished again (the row moved into the list).
    _pintarCores(c);

    _rotulo->setText(_rotuloDoTipo(_passo.tipo));
    _mais->setText(u"+"_s + QString::number(_passo.mais));
    _mais->setVisible(_passo.mais > 0);
    _menos->setText(QString(QChar(0x2212)) + QString::number(_passo.menos));
    _menos->setVisible(_passo.menos > 0);
    // The gap between the counts only while both show.
    _fila->itemAt(_fila->indexOf(_menos) - 1)
        ->spacerItem()
        ->changeSize(_passo.mais > 0 && _passo.menos > 0 ? 5 : 0, 0);
    _fila->itemAt(_fila->indexOf(_mais) - 1)
        ->spacerItem()
        ->changeSize(_passo.mais > 0 || _passo.menos > 0 ? 8 : 0, 0);

    std::optional<std::pair<QString, CorSelo>> selo;
    if (_passo.aviso)
        selo = {T::x(u"passo_aviso"_s), CorSelo::ambar};
    else if (_passo.ok == false)
        selo = {T::x(u"passo_erro"_s), CorSelo::vermelho};
    if (_selo && (!selo || _selo->text() != selo->first || _selo->cor() != selo->second)) {
        delete _selo;
        _selo = nullptr;
    }
    if (selo && !_selo) {
        _selo = new Selo({selo->first, selo->second, true}, this);
        _casaDoSelo->insertWidget(0, _selo);
    }
    _casaDoSelo->setContentsMargins(_selo ? 8 : 0, 0, 0, 0);
    _fila->invalidate();
    updateGeometry();
}

void LinhaPasso::_pintarCores(const Cores& c) {
    _cores = &c;
    _cor = _corDoPasso(_passo, c);
    const auto [nome, icone] = _iconeDoPasso(_passo);
    _icone->definir(nome, icone, _cor);
    _corDaLinha(_rotulo, _cor);
    _corDaLinha(_mais, c.verde);
    _corDaLinha(_menos, c.vermelho);
    if (_digitando) {
        _digitando->definirEstilo(_estiloDoDetalhe(c));
        _digitando->definirCorCursor(c.azul);
    }
    if (_detalhe)
        _detalhe->definirEstilo(_estiloDoDetalhe(c));
}

bool LinhaPasso::eventFilter(QObject* alvo, QEvent* e) {
    if (e->type() == QEvent::Resize && (alvo == _detalhe || alvo == _digitando)) {
        // Layouts nested in rows do not always ask for the height at the width given: asking
        // for it as the minimum makes them give room for every line shown.
        auto* w = static_cast<QWidget*>(alvo);
        const int altura = w->heightForWidth(w->width());
        if (w->minimumHeight() != altura)
            w->setMinimumHeight(altura);
    }
    return QWidget::eventFilter(alvo, e);
}

bool LinhaPasso::event(QEvent* e) {
    if (temaPodeTerMudado(e) && &Tema::de(this) != _cores)
        _pintarCores(Tema::de(this));
    return QWidget::event(e);
}

// ---- GiroDosPassos

GiroDosPassos::GiroDosPassos(QWidget* pai) : QWidget(pai), _giro(novoGiro(this)) {
    setFixedSize(11, 11);
}

bool GiroDosPassos::girando() const {
    return _giro->state() == QAbstractAnimation::Running;
}

void GiroDosPassos::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!semMovimento(this))
        _giro->start();
}

void GiroDosPassos::hideEvent(QHideEvent* e) {
    _giro->stop();
    QWidget::hideEvent(e);
}

void GiroDosPassos::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal traco = 1.6;
    QPen caneta(Tema::de(this).azul, traco);
    caneta.setCapStyle(Qt::RoundCap);
    p.setPen(caneta);
    const QRectF caixa = QRectF(rect()).adjusted(traco / 2, traco / 2, -traco / 2, -traco / 2);
    const qreal angulo = girando() ? _giro->currentValue().toReal() : 0;
    // Three quarters of a ring, turning clockwise.
    p.drawArc(caixa, int((90 - angulo) * 16), int(-270 * 16));
}

// ---- ListaPassosState

QString ListaPassosState::_rotulo(const Passo& passo) {
    if (passo.tipo == TipoPasso::pensando && passo.texto.trimmed().isEmpty())
        return T::x(u"passo_esperando"_s);
    QString r = _rotuloDoTipo(passo.tipo);
    if (passo.arquivo)
        r += u' ' + *passo.arquivo;
    return r;
}

// ---- ListaPassos

ListaPassos::ListaPassos(const QList<Passo>& passos, bool aoVivo, QWidget* pai) : QWidget(pai) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(1, 1, 1, 1);
    coluna->setSpacing(0);

    _cabecalho = new QWidget(this);
    auto* linha = montarCabecalhoDobravel(_cabecalho, this, [this] { alternar(); });
    _giro = new GiroDosPassos(_cabecalho);
    _check = new IconeDoPlano(13, _cabecalho);
    _rotulo = new RotuloCortado(_cabecalho);
    _rotulo->setFont(fonteDosControles(11.5, 400, true));
    _seta = new IconeDoPlano(16, _cabecalho);
    // The spinner sits in the check's 13 px box so the text does not move when the turn ends.
    auto* casa = new QWidget(_cabecalho);
    casa->setFixedSize(13, 13);
    auto* empilhado = new QHBoxLayout(casa);
    empilhado->setContentsMargins(0, 0, 0, 0);
    empilhado->addWidget(_giro, 0, Qt::AlignCenter);
    _check->setParent(casa);
    _check->move(0, 0);
    linha->addWidget(casa, 0, Qt::AlignVCenter);
    linha->addSpacing(8);
    linha->addWidget(_rotulo, 1, Qt::AlignVCenter);
    linha->addSpacing(8);
    linha->addWidget(_seta, 0, Qt::AlignVCenter);
    coluna->addWidget(_cabecalho);

    _divisor = new QWidget(this);
    _divisor->setFixedHeight(1);
    coluna->addWidget(_divisor);

    // Above the rows: what it shows comes before them.
    _casaDosAnteriores = new QWidget(this);
    auto* linhaDosAnteriores = new QHBoxLayout(_casaDosAnteriores);
    linhaDosAnteriores->setContentsMargins(12, 10, 12, 0);
    _anteriores = new Botao(
        {.aoTocar = [this] { mostrarAnteriores(); }, .tipo = TipoBotao::contorno, .compacto = true},
        _casaDosAnteriores);
    linhaDosAnteriores->addWidget(_anteriores, 0, Qt::AlignLeft);
    _casaDosAnteriores->hide();
    coluna->addWidget(_casaDosAnteriores);

    _lista = new QWidget(this);
    _layoutDaLista = new ColunaMedida(_lista);
    _layoutDaLista->setContentsMargins(12, 10, 12, 6);
    _grupos.emplace(_lista, _layoutDaLista, 4);
    coluna->addWidget(_lista);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _passos = passos;
    _aoVivo = aoVivo;
    _mudarPagina.setSingleShot(true);
    connect(&_mudarPagina, &QTimer::timeout, this, [this] { _aplicar(); });
    _aplicar();
}

void ListaPassos::definir(const QList<Passo>& passos, bool aoVivo) {
    if (passos == _passos && aoVivo == _aoVivo)
        return;
    const bool maisPassos = passos.size() > _passos.size();
    _passos = passos;
    _aoVivo = aoVivo;
    // New steps of a live turn past a full page move every row: soon after the last move, the
    // header tells the step and the rows follow at the next move.
    if (aoVivo && maisPassos && _estado.aberto && _linhas.size() >= linhasPorPagina &&
        _desdeAPagina.isValid() && _desdeAPagina.elapsed() < msEntreMudancasDaPagina) {
        _rotulo->setText(ListaPassosState::_rotulo(_passos.constLast()));
        _cabecalho->setAccessibleName(_rotulo->text());
        if (!_mudarPagina.isActive())
            _mudarPagina.start(int(msEntreMudancasDaPagina - _desdeAPagina.elapsed()));
        return;
    }
    _aplicar();
}

Botao* ListaPassos::botaoAnteriores() const {
    return _casaDosAnteriores->isHidden() ? nullptr : _anteriores;
}

void ListaPassos::mostrarAnteriores() {
    if (_limite >= _passos.size())
        return;
    _limite += linhasPorPagina;
    _aplicar();
}

void ListaPassos::alternar() {
    _estado.aberto = !_estado.aberto;
    _aplicar();
}

void ListaPassos::_aplicar() {
    _mudarPagina.stop();
    _desdeAPagina.start();
    const Cores& c = Tema::de(this);
    // Its own painting (the box, the divider) changes with the palette only; a change of size
    // or of what shows repaints by itself. Repainted on every new step, the box repainted every
    // row in sight with it, a frame at a time for a whole turn.
    const bool outrasCores = _cores != &c;
    _cores = &c;
    _giro->setVisible(_aoVivo);
    _check->setVisible(!_aoVivo);
    _check->definir(u"check"_s, Icones::marcado(), c.verde);
    if (_aoVivo && !_passos.isEmpty())
        _rotulo->setText(ListaPassosState::_rotulo(_passos.constLast()));
    else
        _rotulo->setText(_passos.size() == 1
                             ? T::x(u"passo"_s)
                             : T::x(u"passos_n"_s, {{u"n"_s, QString::number(_passos.size())}}));
    {
        QPalette p = _rotulo->palette();
        p.setColor(QPalette::WindowText, c.texto2);
        _rotulo->setPalette(p);
    }
    definirSetaDobravel(_seta, _estado.aberto, c);
    _cabecalho->setAccessibleName(_rotulo->text());

    const bool mostrarLinhas = _estado.aberto && !_passos.isEmpty();
    _divisor->setVisible(mostrarLinhas);
    _lista->setVisible(mostrarLinhas);
    const qsizetype n = _passos.size();
    _grupos->segurar();
    if (mostrarLinhas) {
        // In place: rows of steps that did not change are left alone. Rows of steps no longer
        // among the newest move from the top to the end, a pass's worth at a time with the new
        // rows; those shown in a pass are shown together, with the layouts held, in one layout
        // pass. The steps are read through `at`: the list is shared with the
        // message, and a write access would copy it whole.
        const qsizetype desde = n - mostrados();
        if (_linhas.isEmpty() || _primeiro >= n) {
            _tirarLinhas();
            _primeiro = n;
        } else if (_primeiro + _linhas.size() <= desde) {
            // Nothing shown stays: the rows are given to the newest steps (the earlier ones of
            // the page come after them, upwards).
            _primeiro = n - _linhas.size();
            for (qsizetype i = 0; i < _linhas.size(); ++i)
                _linhas[i]->reusar(_passos.at(_primeiro + i), _aoVivo && _primeiro + i == n - 1);
        }
        while (_primeiro + _linhas.size() > n) {
            _linhas.removeLast();
            delete _grupos->tirarUltimo();
        }
        for (qsizetype i = 0; i < _linhas.size(); ++i) {
            const qsizetype p = _primeiro + i;
            _linhas[i]->definir(_passos.at(p), _aoVivo && p == n - 1);
        }
        _acrescentarLinhas(!_linhas.isEmpty());
    } else {
        _tirarLinhas();
    }
    _grupos->soltar();
    const qsizetype ocultos = mostrarLinhas ? n - mostrados() : 0;
    if (ocultos > 0) {
        const QString quantos = QString::number(ocultos);
        _anteriores->setText(
            ocultos == 1 ? T::x(u"passos_anterior"_s)
            : ocultos <= linhasPorPagina
                ? T::x(u"passos_anteriores_todos"_s, {{u"n"_s, quantos}})
                : T::x(u"passos_anteriores"_s,
                       {{u"n"_s, QString::number(linhasPorPagina)}, {u"total"_s, quantos}}));
        _anteriores->updateGeometry();
    } else if (_anteriores->hasFocus()) {
        // Everything shows: the focus goes to the header rather than out of the list.
        _cabecalho->setFocus();
    }
    _casaDosAnteriores->setVisible(ocultos > 0);
    layout()->invalidate();
    updateGeometry();
    if (outrasCores)
        update();
}

void ListaPassos::_acrescentarLinhas(bool porTempo) {
    // A page's rows at once would hold the window for tens of milliseconds: a first build makes
    // a pass's count, rows that come by growth or later come by time too. New steps come at the
    // end; the earlier ones shown are made after them, upwards, so the newest show first.
    _aosPoucos.fazer(
        porTempo, [this] { return !completo(); },
        [this] {
            const qsizetype n = _passos.size();
            const qsizetype fim = _primeiro + _linhas.size();
            if (_primeiro < n - mostrados()) {
                // The row of a step no longer among the newest goes to the end for a new step
                // (a row made costs several times one set anew: a live turn moves the page at
                // every step), or goes when every step after it has a row.
                auto* l = static_cast<LinhaPasso*>(_grupos->tirarPrimeiro());
                _linhas.removeFirst();
                ++_primeiro;
                if (fim < n) {
                    l->reusar(_passos.at(fim), _aoVivo && fim == n - 1);
                    _grupos->acrescentar(l);
                    _linhas.append(l);
                } else {
                    delete l;
                }
                return;
            }
            const qsizetype i = fim < n ? fim : _primeiro - 1;
            auto* l = new LinhaPasso(_passos.at(i), _aoVivo && i == n - 1, _lista);
            if (fim < n) {
                _grupos->acrescentar(l);
                _linhas.append(l);
            } else {
                _grupos->acrescentarNoInicio(l);
                _linhas.prepend(l);
                _primeiro = i;
            }
        });
}

void ListaPassos::_tirarLinhas() {
    while (_grupos->tamanho() > 0)
        delete _grupos->tirarUltimo();
    _linhas.clear();
}

void ListaPassos::_continuar() {
    if (!_estado.aberto || completo())
        return;
    _grupos->segurar();
    _acrescentarLinhas(true);
    _grupos->soltar();
    layout()->invalidate();
    updateGeometry();
}

bool ListaPassos::event(QEvent* e) {
    if (temaPodeTerMudado(e) && &Tema::de(this) != _cores)
        _aplicar();
    return QWidget::event(e);
}

void ListaPassos::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    pintarCaixa(p, QRectF(rect()), 12, c.escuro ? c.fundoElevado : c.superficieAlta, c.linha, 1);
    if (_divisor->isVisible())
        p.fillRect(_divisor->geometry(), c.linha);
    if (_cabecalho->hasFocus()) {
        pintarFocoDoCabecalho(p, QRectF(_cabecalho->geometry()), 9, c);
    }
}

// ---- _ArquivoDaBolha

_ArquivoDaBolha::_ArquivoDaBolha(const Anexo& anexo, QWidget* pai)
    : QWidget(pai), _anexo(anexo), _imagem(anexo.mime().startsWith(u"image/"_s)) {
    setFont(fonteDosControles(12));
    setMaximumWidth(larguraMaxima);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(_anexo.nome());
    // Qt's own tooltip delay belongs to the style; this one is the chip's.
    _dica.setSingleShot(true);
    _dica.setInterval(atrasoDaDica);
    connect(&_dica, &QTimer::timeout, this, [this] {
        if (underMouse())
            QToolTip::showText(mapToGlobal(QPoint(0, height())), dica(), this);
    });
}

namespace {
constexpr int _recuoH = 8;
constexpr int _ladoDoIcone = 13;
constexpr int _entreIconeENome = 6;
constexpr int _altura = 26;
} // namespace

QString _ArquivoDaBolha::nomeMostrado() const {
    const int livre = width() - 2 * _recuoH - _ladoDoIcone - _entreIconeENome;
    return fontMetrics().elidedText(QFileInfo(_anexo.caminho).fileName(), Qt::ElideRight,
                                    std::max(0, livre));
}

QSize _ArquivoDaBolha::sizeHint() const {
    const int nome = fontMetrics().horizontalAdvance(QFileInfo(_anexo.caminho).fileName());
    return {std::min(larguraMaxima, 2 * _recuoH + _ladoDoIcone + _entreIconeENome + nome + 1),
            _altura};
}

QSize _ArquivoDaBolha::minimumSizeHint() const {
    return {2 * _recuoH + _ladoDoIcone + _entreIconeENome + fontMetrics().horizontalAdvance(u"…"_s),
            _altura};
}

void _ArquivoDaBolha::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    pintarCaixa(p, QRectF(rect()), 8, comOpacidade(c.linha, 0.35));
    const QRectF icone(_recuoH, (height() - _ladoDoIcone) / 2.0, _ladoDoIcone, _ladoDoIcone);
    pintarIcone(p, _imagem ? Icones::imagem() : Icones::documento(), icone, c.texto2);
    p.setPen(c.texto2);
    p.setFont(font());
    const int x = _recuoH + _ladoDoIcone + _entreIconeENome;
    p.drawText(QRect(x, 0, width() - x - _recuoH, height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, nomeMostrado());
}

void _ArquivoDaBolha::enterEvent(QEnterEvent* e) {
    _dica.start();
    QWidget::enterEvent(e);
}

void _ArquivoDaBolha::leaveEvent(QEvent* e) {
    _dica.stop();
    if (QToolTip::isVisible() && QToolTip::text() == dica())
        QToolTip::hideText();
    QWidget::leaveEvent(e);
}

bool _ArquivoDaBolha::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip)
        return true; // shown by _dica after its own delay
    if (e->type() == EventoDeTema::tipo())
        update();
    return QWidget::event(e);
}
