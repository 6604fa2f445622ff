#pragma once

#include <QRectF>

#include <functional>

struct Cores;
class IconeDoPlano;
class QHBoxLayout;
class QPainter;
class QWidget;

// The header row of a block that folds (the plan bar, the step list).

// Makes `cabecalho` a folding header: it takes the keyboard focus and shows a pointing hand; a
// left click inside it, or Space or Enter while it has the focus, calls `alternar`. `dono`,
// which draws the focus ring, is repainted as the header takes and loses the focus. Answers
// the header's row.
QHBoxLayout* montarCabecalhoDobravel(QWidget* cabecalho, QWidget* dono,
                                     std::function<void()> alternar);

// The chevron at the header's right: up while unfolded, down while folded.
void definirSetaDobravel(IconeDoPlano* seta, bool aberto, const Cores& c);

// The focus ring just inside the header's rectangle `cabecalho`.
void pintarFocoDoCabecalho(QPainter& p, const QRectF& cabecalho, qreal raio, const Cores& c);
