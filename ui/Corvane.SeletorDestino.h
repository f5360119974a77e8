#pragma once
// The replay target picked in the main window, beside "Reproduzir": the named support databases
// (and the settings file last chosen, when it has no name); the choice is remembered and the
// replay window opens on it.
#include "Corvane.ElidedCombo.h"

namespace Corvane {

// A long name loses its middle, not its end ("Suporte — Distri…(homologação)").
class TSeletorDestino : public TElidedCombo {
  Q_OBJECT
public:
  explicit TSeletorDestino(QWidget* aParent);
  // Lists the targets afresh (the replay window may have added, renamed or deleted some).
  void Recarregar();
  QString Arquivo() const;  // the settings file of the target picked; empty when none
};

}  // namespace Corvane
