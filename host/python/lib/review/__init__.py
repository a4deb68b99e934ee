"""The review page: a local web page to see, correct, apply and undo one plan."""
